#pragma once

namespace Ctl
{
// lumatrolctl's exit statuses, one per kind of failure, so a script can tell them apart.
namespace ExitCode
{
constexpr int ok = 0;
constexpr int incompleteReply = 1; // the unit answered, but its reply ended before the fields asked for
constexpr int usage = 2;           // the command line is wrong
constexpr int outOfRange = 3;      // set: a value the panel's control would not take
constexpr int linkFailed = 4;      // refused, unreachable, serial port missing, busy or not permitted, lost
constexpr int unitSilent = 5;      // no reply within --timeout
constexpr int notTaken = 6;        // set --verify: the unit's settings do not show the value
constexpr int outputFailed = 7;    // standard output or monitor's record file could not be written
constexpr int undelivered = 8;     // monitor: points that never reached InfluxDB (the file has them all)
constexpr int refused = 9;         // set: lumatrol-hub did not pass the setting on (outside --control, ...)
constexpr int badFile = 10; // snapshot, restore, diff: the file cannot be read or written, or is no snapshot
constexpr int rampStopped = 11; // ramp: stopped by an alarm (out of lock, a unit status other than 0)
// diff: the unit's settings differ from the file's.
constexpr int different = 1;
// Stopped by a signal (other than monitor, which ends normally): 128 + the signal's number.
constexpr int signalBase = 128;
// check answers as monitoring plugins do (Nagios, Icinga, Zabbix), whatever went wrong.
namespace CheckCode
{
constexpr int ok = 0;
constexpr int warning = 1;
constexpr int critical = 2;
constexpr int unknown = 3;
} // namespace CheckCode
} // namespace ExitCode

} // namespace Ctl
