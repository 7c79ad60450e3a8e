#include "panel/trend/recordhistory.h"

#include "panel/telemetry/historyentries.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace Panel
{

namespace
{
constexpr qint64 year2000Ms = 946684800000;
constexpr qint64 dayMs = 24 * 3600 * 1000;

// Readings spaced further apart than the panel's poll (lumatrolctl monitor --interval 1000, say) are no
// gaps: a gap is three typical spacings, and never less than the history's own. The typical spacing of a
// long record is taken from a sample of its spacings.
qint64 gapFor(const std::vector<TrendReading> &readings)
{
    constexpr size_t sampled = 100000;
    const size_t step = qMax<size_t>(1, readings.size() / sampled);
    std::vector<qint64> spacings;
    for (size_t i = 1; i < readings.size(); i += step)
        spacings.push_back(readings[i].timeMs - readings[i - 1].timeMs);
    if (spacings.empty())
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

// Leaves out what is stamped at a time no run can have; the first such time, for the note.
template <typename List, typename TimeOf>
int dropImpossibleTimes(List &list, qint64 nowMs, TimeOf timeMsOf, qint64 *firstDroppedMs)
{
    const auto possible = [&](const auto &entry) {
        const qint64 ms = timeMsOf(entry);
        return ms >= year2000Ms && ms <= nowMs + dayMs;
    };
    const auto firstImpossible = std::find_if_not(list.begin(), list.end(), possible);
    if (firstImpossible != list.end() && *firstDroppedMs == std::numeric_limits<qint64>::min())
        *firstDroppedMs = timeMsOf(*firstImpossible);
    const auto kept = std::stable_partition(list.begin(), list.end(), possible);
    const int dropped = int(list.end() - kept);
    list.erase(kept, list.end());
    return dropped;
}

// How many entries are stamped before one that comes before them; those are then put in time order.
template <typename List, typename TimeOf> int putInTimeOrder(List &list, TimeOf timeMsOf)
{
    int outOfOrder = 0;
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const auto &entry : list) {
        const qint64 ms = timeMsOf(entry);
        outOfOrder += ms < latest;
        latest = qMax(latest, ms);
    }
    if (outOfOrder > 0)
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto &a, const auto &b) { return timeMsOf(a) < timeMsOf(b); });
    return outOfOrder;
}
} // namespace

std::unique_ptr<History> recordHistory(RecordContents contents, qint64 nowMs, QStringList *notes)
{
    std::vector<TrendReading> &readings = contents.readings;
    QVector<Recording::AlarmRecord> &alarms = contents.alarms;
    const auto readingMs = [](const TrendReading &r) { return r.timeMs; };
    const auto alarmMs = [](const Recording::AlarmRecord &a) { return a.timeNs / 1000000; };

    qint64 firstDroppedMs = std::numeric_limits<qint64>::min();
    const int impossible = dropImpossibleTimes(readings, nowMs, readingMs, &firstDroppedMs) +
                           dropImpossibleTimes(alarms, nowMs, alarmMs, &firstDroppedMs);
    if (impossible > 0)
        notes->append(QStringLiteral("%1 records stamped before 2000 or after tomorrow are left out (the "
                                     "first at %2)")
                          .arg(impossible)
                          .arg(Recording::isoTime(firstDroppedMs * 1000000)));
    const int outOfOrder = putInTimeOrder(readings, readingMs) + putInTimeOrder(alarms, alarmMs);
    if (outOfOrder > 0)
        notes->append(QStringLiteral("%1 records stamped before one above them are shown at their own times")
                          .arg(outOfOrder));

    auto history = std::make_unique<History>(qMax(1, int(readings.size())));
    history->setGapMs(gapFor(readings));
    int unknownAlarms = 0;
    // The readings and the alarms in the order of their times, as they came live: an alarm that a reading
    // raised comes after it.
    int nextAlarm = 0;
    const auto addAlarmsBefore = [&](qint64 timeMs) {
        for (; nextAlarm < alarms.size() && alarmMs(alarms[nextAlarm]) < timeMs; ++nextAlarm) {
            if (const auto transition = transitionOf(alarms[nextAlarm]))
                addAlarmTransition(*history, *transition);
            else
                ++unknownAlarms;
        }
    };
    char status = '0';
    for (const TrendReading &r : readings) {
        addAlarmsBefore(r.timeMs);
        addReadingAndStatus(*history, r, status);
        status = r.status;
    }
    addAlarmsBefore(std::numeric_limits<qint64>::max());
    if (unknownAlarms > 0)
        notes->append(
            QStringLiteral("%1 alarm records of a kind unknown here are left out").arg(unknownAlarms));
    return history;
}

} // namespace Panel
