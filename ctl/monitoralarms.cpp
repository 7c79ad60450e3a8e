#include "ctl/monitoralarms.h"

#include "protocol/replies.h"

#include <QDateTime>

namespace Ctl
{

MonitorAlarms::MonitorAlarms(const Alarms::Settings &settings, QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      unitAlarms(Alarms::unpaced(settings))
{
    silence.setSingleShot(true);
    silence.setInterval(int(settings.silentMs));
    connect(&silence, &QTimer::timeout, this, &MonitorAlarms::unanswered);
}

void MonitorAlarms::take(const QVector<Alarms::Transition> &transitions)
{
    for (const Alarms::Transition &t : transitions)
        emit alarmChanged(t);
}

void MonitorAlarms::linkUp()
{
    take(unitAlarms.linkUp(now()));
}

void MonitorAlarms::asked()
{
    if (silence.interval() > 0)
        silence.start();
}

void MonitorAlarms::replied(const Lumatrol::DecodedReply &reply)
{
    silence.stop();
    if (reply.kind == Lumatrol::ReplyKind::Status)
        take(unitAlarms.statusReply(now(), reply.status));
    else if (reply.kind == Lumatrol::ReplyKind::Meas)
        take(unitAlarms.measReply(now(), reply.meas));
}

void MonitorAlarms::unanswered()
{
    take(unitAlarms.unanswered(now()));
}

void MonitorAlarms::linkLost(const QString &reason)
{
    silence.stop();
    take(unitAlarms.linkDown(now(), reason));
}

} // namespace Ctl
