#include "hub/alarmwatch.h"

#include "hub/hublog.h"

#include <QDateTime>

namespace Hub
{

AlarmWatch::AlarmWatch(const Alarms::Settings &settings, QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      unitAlarms(Alarms::unpaced(settings))
{
    ticks.setInterval(250);
    connect(&ticks, &QTimer::timeout, this, &AlarmWatch::tick);
}

void AlarmWatch::take(const QVector<Alarms::Transition> &transitions)
{
    for (const Alarms::Transition &t : transitions) {
        Log::write((t.active ? QStringLiteral("alarm: ") : QStringLiteral("alarm over: ")) + t.text);
        emit alarmChanged(t);
    }
}

void AlarmWatch::linkUp()
{
    take(unitAlarms.linkUp(now()));
    ticks.start();
}

void AlarmWatch::linkDown(const QString &reason)
{
    ticks.stop();
    take(unitAlarms.linkDown(now(), reason));
}

void AlarmWatch::replyReceived(const Lumatrol::DecodedReply &reply)
{
    if (reply.kind == Lumatrol::ReplyKind::Status)
        take(unitAlarms.statusReply(now(), reply.status));
    else if (reply.kind == Lumatrol::ReplyKind::Meas)
        take(unitAlarms.measReply(now(), reply.meas));
}

void AlarmWatch::settingSent(const QByteArray &command)
{
    take(unitAlarms.settingSent(now(), QString::fromLatin1(command)));
}

void AlarmWatch::queryUnanswered()
{
    take(unitAlarms.unanswered(now()));
}

void AlarmWatch::tick()
{
    take(unitAlarms.tick(now()));
}

} // namespace Hub
