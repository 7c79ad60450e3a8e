#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

namespace Hub
{
// The hub's log: one line per event on stderr, "<UTC time with ms> <event>", flushed at once so that a
// service manager's journal or a test sees it as it happens.
namespace Log
{

void write(const QString &event);

// Bytes from a client or the unit as a log line shows them, in double quotes: printable ASCII as it is,
// other bytes, the quote and the backslash as \xNN, cut short after 64 bytes with "...".
QString quoted(const QByteArray &bytes);

// " (N more lines about clients not logged: too many at once)", or nothing when none were.
QString overallLeftOut(int lines);

} // namespace Log

// Keeps one kind of repeated event from flooding the log: lets `burst` lines through per period and counts
// the rest, so the next line that goes through can say how many were left out.
class LogThrottle
{
public:
    LogThrottle(int burst, qint64 periodMs) : burst(burst), periodMs(periodMs) {}

    // True when a line may be written at nowMs (a monotonic clock); *leftOut is then the number of lines held
    // back since the last one that went through.
    bool admit(qint64 nowMs, int *leftOut);
    // Lines held back since the last one that went through.
    int heldBack() const { return held; }
    // Counts lines held back elsewhere, for the next line that goes through to say.
    void holdBack(int lines) { held += lines; }

private:
    int burst;
    qint64 periodMs;
    qint64 periodStart = 0;
    int inPeriod = 0;
    int held = 0;
    bool started = false;
};

// A LogThrottle per client address, so that a client cannot start its throttle afresh by connecting again,
// and one over all addresses, so that many addresses (a whole IPv6 /64) cannot flood the log either. An
// address not heard of for a period is forgotten, and so is every address once more than maxAddresses are
// kept: memory stays bounded however many addresses come.
class AddressThrottles
{
public:
    static constexpr int maxAddresses = 4096;

    AddressThrottles(int burst, int overallBurst, qint64 periodMs)
        : burst(burst), periodMs(periodMs), overall(overallBurst, periodMs)
    {
    }

    // As LogThrottle::admit, for the lines about this address: *leftOut counts the lines about this address
    // that its own throttle held back, *leftOutOverall those about any address that the overall bound held
    // back, since the last line that went through either.
    bool admit(const QHostAddress &address, qint64 nowMs, int *leftOut, int *leftOutOverall);
    // Lines about this address held back since the last one that went through.
    int heldBack(const QHostAddress &address) const;

private:
    struct Entry {
        LogThrottle throttle;
        qint64 lastMs;
    };
    void forgetOld(qint64 nowMs);

    int burst;
    qint64 periodMs;
    LogThrottle overall;
    QHash<QHostAddress, Entry> entries;
};

// The monotonic clock, for freshness, pacing and throttling.
qint64 monotonicUs();
inline qint64 monotonicMs()
{
    return monotonicUs() / 1000;
}

} // namespace Hub
