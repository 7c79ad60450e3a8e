/*
 * Turns one reading or one alarm transition into the matching History calls: the reading or span
 * change and, where there is something to show, a marker. Nothing is remembered between calls, so
 * the caller has to carry the previous status from one reading to the next.
 */
#include "panel/telemetry/historyentries.h"

namespace Panel
{

namespace
{
// Printable ASCII stands for itself; any other byte becomes two hex digits, so 7 reads \x07. The
// cast to uchar keeps a negative char from being printed as a negative number.
QString statusText(char status)
{
    return status >= ' ' && status <= '~'
               ? QString(QLatin1Char(status))
               : QStringLiteral("\\x%1").arg(uchar(status), 2, 16, QLatin1Char('0'));
}
} // namespace

void addReadingAndStatus(History &history, const TrendReading &reading, char statusBefore)
{
    history.addReading(reading);
    if (reading.status == statusBefore)
        return;
    history.addEvent(
        {reading.timeMs, TrendEvent::Kind::StatusChange,
         QStringLiteral("status %1 -> %2").arg(statusText(statusBefore), statusText(reading.status))});
    // A change from '1' to '2' also goes to startSpan(), which ends the span of '1' first, so one
    // tag serves every status.
    if (reading.status == '0')
        history.endSpan(TrendSpan::Kind::Status, 0, reading.timeMs);
    else
        history.startSpan(TrendSpan::Kind::Status, 0, reading.timeMs,
                          QStringLiteral("status %1").arg(statusText(reading.status)));
}

void addAlarmTransition(History &history, const Alarms::Transition &transition)
{
    // Each kind of alarm has a span of its own.
    const int tag = 1 + int(transition.kind);
    if (transition.active) {
        history.startSpan(TrendSpan::Kind::Alarm, tag, transition.timeMs, transition.text);
        history.addEvent({transition.timeMs, TrendEvent::Kind::AlarmStart, transition.text});
    } else {
        history.endSpan(TrendSpan::Kind::Alarm, tag, transition.timeMs);
        history.addEvent({transition.timeMs, TrendEvent::Kind::AlarmEnd, transition.text});
    }
}

} // namespace Panel
