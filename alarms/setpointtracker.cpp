/*
 * Keeps the optical set point, the RF value and the loop state a unit was last known to have. A
 * Status reply that reaches its RF fields replaces all three; between replies, settingSent updates
 * them from the commands sent, but ignores these until such a reply has come.
 */
#include "alarms/setpointtracker.h"

#include "protocol/commandline.h"
#include "protocol/commands.h"
#include "protocol/replies.h"

namespace Alarms
{

namespace
{
// The keyword of a command text, for telling which set point a setting changes.
QString keywordOf(const QString &command)
{
    return command.section(QLatin1Char(' '), 0, 0);
}
} // namespace

bool SetPointTracker::statusReply(const Lumatrol::StatusReply &reply)
{
    if (!reply.has(Lumatrol::StatusField::RfGain))
        return false;
    isKnown = true;
    closed = reply.closedLoop;
    optical = reply.opticalSetPoint / 100.0;
    rf = closed ? reply.rfSetPoint : reply.rfGain;
    return true;
}

bool SetPointTracker::settingSent(const QString &command)
{
    if (!isKnown || Lumatrol::classifyCommandLine(command.toUtf8()).kind != Lumatrol::LineKind::Setting)
        return false;
    const QString keyword = keywordOf(command);
    const double value = command.section(QLatin1Char(' '), 1).toDouble();
    // The keyword is cut from a command built with a placeholder 0, so it matches the protocol's
    // own spelling. The value is in hundredths of a volt: 250 becomes 2.50.
    if (keyword == keywordOf(Lumatrol::Command::opticalSetPoint(0)))
        optical = value / 100.0;
    else if (keyword == keywordOf(Lumatrol::Command::rfSetPoint(0)) && closed)
        rf = value;
    else if (keyword == keywordOf(Lumatrol::Command::rfGain(0)) && !closed)
        rf = value;
    else if (command == Lumatrol::Command::loop(true) || command == Lumatrol::Command::loop(false))
        closed = command == Lumatrol::Command::loop(false);
    else
        return false;
    return true;
}

} // namespace Alarms
