#pragma once

#include "alarms/alarms.h"
#include "alarms/setpointtracker.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Lumatrol
{
struct MeasReply;
struct StatusReply;
} // namespace Lumatrol

namespace Alarms
{

// The one way into the alarm rules for every program (the panel, the hub, lumatrolctl monitor and check, the
// Tango server): what a program learns of the unit, decoded, each with its time in milliseconds on the
// caller's clock. It keeps the set points (from the Status replies and the settings sent) and gives the rules
// only what they may judge, so every program raises the same alarms from the same replies. A program keeps
// only its own pace (when it asks, when it ticks) and its reporting of the transitions returned.
class UnitAlarms
{
public:
    explicit UnitAlarms(const Settings &settings = Settings()) : evaluator(settings) {}

    const Settings &settings() const { return evaluator.settings(); }
    void setSettings(const Settings &settings) { evaluator.setSettings(settings); }
    const SetPointTracker &setPoints() const { return tracker; }
    const Evaluator &rules() const { return evaluator; }

    // A reading counts only when it is whole: a Meas reply cut short inside its optical field would read a
    // level that the unit never measured, and the panel's record and every readout take whole ones only.
    static bool isWholeReading(const Lumatrol::MeasReply &reply);

    QVector<Transition> linkUp(qint64 timeMs) { return evaluator.linkUp(timeMs); }
    QVector<Transition> linkDown(qint64 timeMs, const QString &reason)
    {
        return evaluator.linkDown(timeMs, reason);
    }
    // The link was closed as asked: no alarm.
    QVector<Transition> linkClosed(qint64 timeMs) { return evaluator.linkClosed(timeMs); }

    // tookSetPoints, when given, says whether the reply or the setting told the set points (a Status reply
    // cut short before its RF fields, or a setting of something else, does not).
    QVector<Transition> statusReply(qint64 timeMs, const Lumatrol::StatusReply &reply,
                                    bool *tookSetPoints = nullptr);
    // A setting command the program sent or passed on: the unit takes it as it arrives.
    QVector<Transition> settingSent(qint64 timeMs, const QString &command, bool *tookSetPoints = nullptr);
    // A Meas reply; one that is not whole changes nothing.
    QVector<Transition> measReply(qint64 timeMs, const Lumatrol::MeasReply &reply);

    // A question to the unit went unanswered.
    QVector<Transition> unanswered(qint64 timeMs) { return evaluator.unanswered(timeMs); }
    // Time passes: a delay or a silence may run out between readings.
    QVector<Transition> tick(qint64 timeMs) { return evaluator.tick(timeMs); }
    // The program asks again after a pause of its own.
    void pollingResumed(qint64 timeMs) { evaluator.pollingResumed(timeMs); }

    bool isActive(Kind kind) const { return evaluator.isActive(kind); }
    bool anyActive() const { return evaluator.anyActive(); }
    QStringList activeTexts() const { return evaluator.activeTexts(); }
    Severity worst() const { return evaluator.worst(); }

private:
    QVector<Transition> setPointsTaken(qint64 timeMs, bool changed, bool *tookSetPoints);

    Evaluator evaluator;
    SetPointTracker tracker;
};

} // namespace Alarms
