#include "alarms/alarmsignals.h"

#include "protocol/replies.h"

#include <QDateTime>

namespace Alarms
{

AlarmSignals::AlarmSignals(const Settings &settings, QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }), feed(settings)
{
}

void AlarmSignals::take(const QVector<Transition> &transitions)
{
    for (const Transition &t : transitions)
        emit alarmChanged(t);
}

void AlarmSignals::linkUp()
{
    take(feed.linkUp(now()));
}

void AlarmSignals::linkDown(const QString &reason)
{
    take(feed.linkDown(now(), reason));
}

void AlarmSignals::replyReceived(const Lumatrol::DecodedReply &reply)
{
    if (reply.kind == Lumatrol::ReplyKind::Status)
        take(feed.statusReply(now(), reply.status));
    else if (reply.kind == Lumatrol::ReplyKind::Meas)
        take(feed.measReply(now(), reply.meas));
}

void AlarmSignals::settingSent(const QString &command)
{
    take(feed.settingSent(now(), command));
}

void AlarmSignals::unanswered()
{
    take(feed.unanswered(now()));
}

void AlarmSignals::tick()
{
    take(feed.tick(now()));
}

} // namespace Alarms
