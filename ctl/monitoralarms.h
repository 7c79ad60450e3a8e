#pragma once

#include "alarms/unitalarms.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace Lumatrol
{
struct DecodedReply;
}

namespace Ctl
{

// monitor --alarms: the rules every program shares, fed with what monitor learns of the unit. Monitor asks at
// its --interval, which may be longer than the silence limit, so the unit is silent only when a question goes
// unanswered for that long, never because nothing was asked.
class MonitorAlarms : public QObject
{
    Q_OBJECT

public:
    explicit MonitorAlarms(const Alarms::Settings &settings, QObject *parent = nullptr);

    // Milliseconds since the epoch; the system clock unless a test gives its own.
    void setClock(std::function<qint64()> clock) { now = std::move(clock); }

    void linkUp();
    // A question went out; left unanswered for the silence limit, the unit is silent.
    void asked();
    // The answer: a Status reply with the set points, or a reading.
    void replied(const Lumatrol::DecodedReply &reply);
    // The session gave a question up.
    void unanswered();
    void linkLost(const QString &reason);

signals:
    void alarmChanged(const Alarms::Transition &transition);

private:
    void take(const QVector<Alarms::Transition> &transitions);

    std::function<qint64()> now;
    Alarms::UnitAlarms unitAlarms;
    QTimer silence;
};

} // namespace Ctl
