#pragma once

#include "alarms/unitalarms.h"
#include "panel/telemetry/history.h"

#include <QObject>

#include <functional>

namespace Lumatrol
{
struct MeasReply;
struct StatusReply;
} // namespace Lumatrol

namespace Panel
{

// Keeps what the session learns about the unit over time: the history the trend draws (readings, set points,
// events, spans) and the alarms, by the rules every program shares.
class UnitWatch : public QObject
{
    Q_OBJECT

public:
    explicit UnitWatch(QObject *parent = nullptr);

    // Milliseconds since the epoch; the system clock unless a test gives its own.
    void setClock(std::function<qint64()> clock) { now = std::move(clock); }
    void setAlarmSettings(const Alarms::Settings &settings);

    const History &history() const { return readings; }
    const Alarms::UnitAlarms &alarms() const { return unitAlarms; }

    // reconnected: the link is back by itself after it was lost.
    void linkUp(const QString &link, bool firstLinkUp, bool reconnected = false);
    // reason empty: closed as asked.
    void linkDown(const QString &link, const QString &reason, bool lastLinkDown);
    void settingsReported(const Lumatrol::StatusReply &settings);
    void commandSent(const QString &command);
    void reading(const Lumatrol::MeasReply &readings);
    void unitSilent(bool silent);
    void pollingResumed();
    // Time passes: a delay or a silence may run out.
    void tick();

signals:
    void alarmChanged(const Alarms::Transition &transition);

private:
    void note(TrendEvent::Kind kind, const QString &text);
    void fedSetPoints(const std::function<QVector<Alarms::Transition>(qint64, bool *)> &feed);
    void take(const QVector<Alarms::Transition> &transitions);

    std::function<qint64()> now;
    History readings;
    Alarms::UnitAlarms unitAlarms;
    char lastStatus = '0';
};

} // namespace Panel
