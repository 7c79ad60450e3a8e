#pragma once

#include "alarms/unitalarms.h"
#include "protocol/replies.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace Hub
{

// The alarms of the unit behind the hub, by the rules every program shares, from what passes through: the
// replies its clients asked for, the settings they sent, the queries the unit left unanswered and the link.
// The hub asks the unit for nothing more for them; a unit nobody asks about is not silent. Each start and end
// is one log line with the values.
class AlarmWatch : public QObject
{
    Q_OBJECT

public:
    explicit AlarmWatch(const Alarms::Settings &settings, QObject *parent = nullptr);

    // Milliseconds since the epoch; the system clock unless a test gives its own.
    void setClock(std::function<qint64()> clock) { now = std::move(clock); }

    void linkUp();
    void linkDown(const QString &reason);
    void replyReceived(const Lumatrol::DecodedReply &reply);
    void settingSent(const QByteArray &command);
    void queryUnanswered();
    // Time passes (a timer calls it while the link is up): the out-of-lock delay may run out between
    // readings.
    void tick();

    const Alarms::UnitAlarms &alarms() const { return unitAlarms; }

signals:
    void alarmChanged(const Alarms::Transition &transition);

private:
    void take(const QVector<Alarms::Transition> &transitions);

    std::function<qint64()> now;
    Alarms::UnitAlarms unitAlarms;
    QTimer ticks;
};

} // namespace Hub
