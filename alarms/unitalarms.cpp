#include "alarms/unitalarms.h"

#include "protocol/replies.h"

namespace Alarms
{

bool UnitAlarms::isWholeReading(const Lumatrol::MeasReply &reply)
{
    return reply.has(Lumatrol::MeasField::Phase);
}

QVector<Transition> UnitAlarms::setPointsTaken(qint64 timeMs, bool changed, bool *tookSetPoints)
{
    if (tookSetPoints)
        *tookSetPoints = changed;
    if (!changed)
        return {};
    return evaluator.settingsReported(timeMs, tracker.closedLoop(), tracker.opticalV());
}

QVector<Transition> UnitAlarms::statusReply(qint64 timeMs, const Lumatrol::StatusReply &reply,
                                            bool *tookSetPoints)
{
    return setPointsTaken(timeMs, tracker.statusReply(reply), tookSetPoints);
}

QVector<Transition> UnitAlarms::settingSent(qint64 timeMs, const QString &command, bool *tookSetPoints)
{
    return setPointsTaken(timeMs, tracker.settingSent(command), tookSetPoints);
}

QVector<Transition> UnitAlarms::measReply(qint64 timeMs, const Lumatrol::MeasReply &reply)
{
    if (!isWholeReading(reply))
        return {};
    return evaluator.reading(timeMs, reply.optical / 100.0, reply.status);
}

} // namespace Alarms
