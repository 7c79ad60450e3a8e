#pragma once

#include "alarms/unitalarms.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace Lumatrol
{
struct DecodedReply;
}

namespace Alarms
{

// The feed for a program that reports alarms as Qt signals (the hub, lumatrolctl monitor): what it learns of
// the unit, timed by a clock of its own, and each start and end of an alarm as alarmChanged. The program's
// pace is one of the two below: the hub asks nothing of its own and ticks while the link is up; monitor waits
// for the answer to each question it asks.
class AlarmSignals : public QObject
{
    Q_OBJECT

public:
    explicit AlarmSignals(const Settings &settings, QObject *parent = nullptr);

    // Milliseconds since the epoch; the system clock unless a test gives its own.
    void setClock(std::function<qint64()> clock) { now = std::move(clock); }
    const UnitAlarms &alarms() const { return feed; }

    // While the link is up, time passes every intervalMs: the out-of-lock delay may run out between readings.
    void tickWhileUp(int intervalMs);
    // A question asked() and left unanswered for ms makes the unit silent; 0: never.
    void waitForAnswers(int ms);

    void linkUp();
    void linkDown(const QString &reason);
    void asked();
    // A Status reply with the set points, or a reading; other replies tell the rules nothing. Any reply ends
    // the wait for an answer.
    void replyReceived(const Lumatrol::DecodedReply &reply);
    void settingSent(const QString &command);
    void unanswered();
    void tick();

signals:
    void alarmChanged(const Alarms::Transition &transition);

private:
    void take(const QVector<Transition> &transitions);

    std::function<qint64()> now;
    UnitAlarms feed;
    QTimer ticks;
    QTimer answerWait;
};

} // namespace Alarms
