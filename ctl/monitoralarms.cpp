/*
 * Feeds the shared alarm evaluator with the unit's link, replies and silences, stamped by now(),
 * and emits the transitions it returns. One single-shot timer runs from a question to its reply.
 */
#include "ctl/monitoralarms.h"

#include "protocol/replies.h"

#include <QDateTime>

namespace Ctl
{

MonitorAlarms::MonitorAlarms(const Alarms::Settings &settings, QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      evaluator(Alarms::unpaced(settings))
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
    take(evaluator.linkUp(now()));
}

// A new question restarts the limit. At 0 no timer runs, since it would fire at once.
void MonitorAlarms::asked()
{
    if (silence.interval() > 0)
        silence.start();
}

void MonitorAlarms::replied(const QByteArray &frame)
{
    // Any reply ends the silence, even a kind the switch below ignores.
    silence.stop();
    switch (Lumatrol::replyKind(frame)) {
    case Lumatrol::ReplyKind::Status:
        if (setPoints.statusReply(Lumatrol::decodeStatusReply(frame)))
            take(evaluator.settingsReported(now(), setPoints.closedLoop(), setPoints.opticalV()));
        return;
    case Lumatrol::ReplyKind::Meas: {
        // Optical comes in hundredths of a volt: 256 is judged as 2.56 V. A reply cut off before
        // that field is not judged.
        const Lumatrol::MeasReply meas = Lumatrol::decodeMeasReply(frame);
        if (meas.has(Lumatrol::MeasField::Optical))
            take(evaluator.reading(now(), meas.optical / 100.0, meas.status));
        return;
    }
    case Lumatrol::ReplyKind::Identity:
    case Lumatrol::ReplyKind::Other:
        return;
    }
}

void MonitorAlarms::unanswered()
{
    take(evaluator.unanswered(now()));
}

void MonitorAlarms::linkLost(const QString &reason)
{
    // Otherwise the timer could still report an unanswered question after the link is down.
    silence.stop();
    take(evaluator.linkDown(now(), reason));
}

} // namespace Ctl
