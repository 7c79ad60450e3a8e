/*
 * Turns what happens on the hub into alarm starts and ends. Each event is stamped with now() and
 * handed to the evaluator, and the transitions it returns go through take(), which logs them and
 * then emits them. Set points come from Status replies and from settings sent, whichever changes
 * them.
 */
#include "hub/alarmwatch.h"

#include "hub/hublog.h"

#include <QDateTime>

namespace Hub
{

AlarmWatch::AlarmWatch(const Alarms::Settings &settings, QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      evaluator(Alarms::unpaced(settings))
{
    // Only linkUp() starts this timer. A delay that runs out between readings is noticed at the
    // next tick, about 250 ms later at most.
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
    take(evaluator.linkUp(now()));
    ticks.start();
}

void AlarmWatch::linkDown(const QString &reason)
{
    ticks.stop();
    take(evaluator.linkDown(now(), reason));
}

void AlarmWatch::settingsChanged()
{
    take(evaluator.settingsReported(now(), setPoints.closedLoop(), setPoints.opticalV()));
}

void AlarmWatch::replyReceived(Lumatrol::ReplyKind kind, const QByteArray &frame)
{
    if (kind == Lumatrol::ReplyKind::Status && setPoints.statusReply(Lumatrol::decodeStatusReply(frame))) {
        settingsChanged();
        return;
    }
    if (kind != Lumatrol::ReplyKind::Meas)
        return;
    const Lumatrol::MeasReply meas = Lumatrol::decodeMeasReply(frame);
    // The reply carries hundredths: 245 becomes 2.45. A Meas reply without the optical field gives
    // the evaluator nothing.
    if (meas.has(Lumatrol::MeasField::Optical))
        take(evaluator.reading(now(), meas.optical / 100.0, meas.status));
}

void AlarmWatch::settingSent(const QByteArray &command)
{
    if (setPoints.settingSent(QString::fromLatin1(command)))
        settingsChanged();
}

void AlarmWatch::queryUnanswered()
{
    take(evaluator.unanswered(now()));
}

void AlarmWatch::tick()
{
    take(evaluator.tick(now()));
}

} // namespace Hub
