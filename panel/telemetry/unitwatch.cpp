#include "panel/telemetry/unitwatch.h"

#include "panel/telemetry/historyentries.h"
#include "protocol/commandline.h"
#include "protocol/replies.h"

#include <QDateTime>

namespace Panel
{

UnitWatch::UnitWatch(QObject *parent)
    : QObject(parent), now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void UnitWatch::setAlarmSettings(const Alarms::Settings &settings)
{
    unitAlarms.setSettings(settings);
}

void UnitWatch::note(TrendEvent::Kind kind, const QString &text)
{
    readings.addEvent({now(), kind, text});
}

void UnitWatch::take(const QVector<Alarms::Transition> &transitions)
{
    for (const Alarms::Transition &t : transitions) {
        // Recorded before the signal, so a slot that looks at history() already finds the
        // transition there.
        addAlarmTransition(readings, t);
        emit alarmChanged(t);
    }
}

void UnitWatch::linkUp(const QString &link, bool firstLinkUp, bool reconnected)
{
    note(TrendEvent::Kind::LinkUp,
         link + (reconnected ? QStringLiteral(" reconnected") : QStringLiteral(" up")));
    if (firstLinkUp)
        take(unitAlarms.linkUp(now()));
}

void UnitWatch::linkDown(const QString &link, const QString &reason, bool lastLinkDown)
{
    note(TrendEvent::Kind::LinkDown,
         reason.isEmpty() ? link + QStringLiteral(" closed") : link + QStringLiteral(" down: ") + reason);
    if (!lastLinkDown)
        return;
    take(reason.isEmpty() ? unitAlarms.linkClosed(now()) : unitAlarms.linkDown(now(), reason));
}

// What the set points came with: into the history when they were told, and the rules' transitions.
void UnitWatch::fedSetPoints(const std::function<QVector<Alarms::Transition>(qint64, bool *)> &feed)
{
    const qint64 time = now();
    bool told = false;
    const QVector<Alarms::Transition> transitions = feed(time, &told);
    if (told) {
        const Alarms::SetPointTracker &setPoints = unitAlarms.setPoints();
        readings.addSetPoints({time, setPoints.closedLoop(), setPoints.opticalV(), setPoints.rfPct()});
    }
    take(transitions);
}

void UnitWatch::settingsReported(const Lumatrol::StatusReply &settings)
{
    fedSetPoints([&](qint64 time, bool *told) { return unitAlarms.statusReply(time, settings, told); });
}

// A setting the unit takes as it arrives: the set points change now, not with the next Status reply.
void UnitWatch::commandSent(const QString &command)
{
    if (Lumatrol::classifyCommandLine(command.toUtf8()).kind != Lumatrol::LineKind::Setting)
        return;
    note(TrendEvent::Kind::Setting, command);
    fedSetPoints([&](qint64 time, bool *told) { return unitAlarms.settingSent(time, command, told); });
}

void UnitWatch::reading(const Lumatrol::MeasReply &meas)
{
    // A record holds whole readings only, as the alarm rules judge them.
    if (!Alarms::UnitAlarms::isWholeReading(meas))
        return;
    const qint64 time = now();
    addReadingAndStatus(readings,
                        {time, float(meas.optical / 100.0), qint16(qBound(-32768, meas.rfLevel, 32767)),
                         qint16(qBound(-32768, meas.phase, 32767)), meas.status},
                        lastStatus);
    lastStatus = meas.status;
    take(unitAlarms.measReply(time, meas));
}

void UnitWatch::unitSilent(bool silent)
{
    // Marks the trend only; the evaluator is not told here and follows the passing of time through
    // tick().
    note(silent ? TrendEvent::Kind::UnitSilent : TrendEvent::Kind::UnitAnswers,
         silent ? QStringLiteral("unit silent") : QStringLiteral("unit answers again"));
}

void UnitWatch::pollingResumed()
{
    unitAlarms.pollingResumed(now());
}

void UnitWatch::tick()
{
    take(unitAlarms.tick(now()));
}

} // namespace Panel
