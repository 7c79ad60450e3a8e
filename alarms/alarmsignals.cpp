#include "alarms/alarmsignals.h"

#include "protocol/replies.h"

#include <QDateTime>

namespace Alarms
{

AlarmSignals::AlarmSignals(const Settings &settings, QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }), feed(settings)
{
    ticks.setInterval(0);
    connect(&ticks, &QTimer::timeout, this, &AlarmSignals::tick);
    answerWait.setSingleShot(true);
    answerWait.setInterval(0);
    connect(&answerWait, &QTimer::timeout, this, &AlarmSignals::unanswered);
}

void AlarmSignals::tickWhileUp(int intervalMs)
{
    ticks.setInterval(intervalMs);
}

void AlarmSignals::waitForAnswers(int ms)
{
    answerWait.setInterval(ms);
}

void AlarmSignals::take(const QVector<Transition> &transitions)
{
    for (const Transition &t : transitions)
        emit alarmChanged(t);
}

void AlarmSignals::linkUp()
{
    take(feed.linkUp(now()));
    if (ticks.interval() > 0)
        ticks.start();
}

void AlarmSignals::linkDown(const QString &reason)
{
    ticks.stop();
    answerWait.stop();
    take(feed.linkDown(now(), reason));
}

void AlarmSignals::asked()
{
    if (answerWait.interval() > 0)
        answerWait.start();
}

void AlarmSignals::replyReceived(const Lumatrol::DecodedReply &reply)
{
    answerWait.stop();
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
