#pragma once

#include "alarms/unitalarms.h"

#include <QObject>

#include <functional>

namespace Lumatrol
{
struct DecodedReply;
}

namespace Alarms
{

// The feed for a program that reports alarms as Qt signals (the hub, lumatrolctl monitor): what it learns of
// the unit, timed by a clock of its own, and each start and end of an alarm as alarmChanged. The program
// keeps its pace (its ticks, its wait for an answer) in a class of its own around it.
class AlarmSignals : public QObject
{
    Q_OBJECT

public:
    explicit AlarmSignals(const Settings &settings, QObject *parent = nullptr);

    // Milliseconds since the epoch; the system clock unless a test gives its own.
    void setClock(std::function<qint64()> clock) { now = std::move(clock); }
    const UnitAlarms &alarms() const { return feed; }

    void linkUp();
    void linkDown(const QString &reason);
    // A Status reply with the set points, or a reading; other replies tell the rules nothing.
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
};

} // namespace Alarms
