#include "panel/trend/recordhistory.h"

#include "panel/telemetry/historyentries.h"
#include "recording/recordfile.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace Panel
{

namespace
{
// Readings spaced further apart than the panel's poll (lumatrolctl monitor --interval 1000, say) are no
// gaps: a gap is three typical spacings, and never less than the history's own.
qint64 gapFor(const QVector<Recording::Reading> &readings)
{
    QVector<qint64> spacings;
    for (int i = 1; i < readings.size(); ++i)
        spacings.append((readings[i].timeNs - readings[i - 1].timeNs) / 1000000);
    if (spacings.isEmpty())
        return History::defaultGapMs;
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    return qMax(History::defaultGapMs, 3 * spacings[spacings.size() / 2]);
}

std::optional<Alarms::Transition> transitionOf(const Recording::AlarmRecord &alarm)
{
    for (Alarms::Kind kind : {Alarms::Kind::OutOfLock, Alarms::Kind::UnitStatus, Alarms::Kind::UnitSilent,
                              Alarms::Kind::LinkLost}) {
        if (Alarms::kindName(kind) == alarm.kind)
            return Alarms::Transition{kind, alarm.active, alarm.timeNs / 1000000, alarm.text};
    }
    return std::nullopt;
}
} // namespace

std::unique_ptr<History> recordHistory(const Recording::RecordFile &records, int *unknownAlarms)
{
    auto history = std::make_unique<History>(qMax(1, records.readings.size()));
    history->setGapMs(gapFor(records.readings));
    *unknownAlarms = 0;
    // The readings and the alarms in the order of their times, as they came live: an alarm that a reading
    // raised comes after it.
    int nextAlarm = 0;
    const auto addAlarmsBefore = [&](qint64 timeNs) {
        for (; nextAlarm < records.alarms.size() && records.alarms[nextAlarm].timeNs < timeNs; ++nextAlarm) {
            if (const auto transition = transitionOf(records.alarms[nextAlarm]))
                addAlarmTransition(*history, *transition);
            else
                ++*unknownAlarms;
        }
    };
    char status = '0';
    for (const Recording::Reading &r : records.readings) {
        addAlarmsBefore(r.timeNs);
        addReadingAndStatus(*history,
                            {r.timeNs / 1000000, float(r.opticalV),
                             qint16(qBound(-32768, r.rfLevelPct, 32767)),
                             qint16(qBound(-32768, r.phaseDeg, 32767)), r.status},
                            status);
        status = r.status;
    }
    addAlarmsBefore(std::numeric_limits<qint64>::max());
    return history;
}

} // namespace Panel
