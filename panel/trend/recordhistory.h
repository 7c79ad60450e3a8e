#pragma once

#include "panel/telemetry/history.h"
#include "recording/reading.h"

#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

namespace Panel
{

// What the trend keeps of a record file: its readings, as small as the history holds them, and its alarm
// records, each in the file's order.
struct RecordContents {
    std::vector<TrendReading> readings;
    QVector<Recording::AlarmRecord> alarms;
};

// A record file of an earlier run as the trend shows it: its readings with their gaps, the status changes and
// spans, and its alarm records as alarm starts and ends, made the way the session's history makes them live.
// A record holds no set points and no settings sent, so it has none of those.
//
// Every reading and alarm is shown at the time it is stamped with: those stamped out of time order (a clock
// stepped back) are put in the order of their times, and those stamped at a time no run can have (before
// 2000, after the day following nowMs) are left out. What is left out or moved, and alarm records of a kind
// this panel does not know, are said in *notes.
std::unique_ptr<History> recordHistory(RecordContents contents, qint64 nowMs, QStringList *notes);

} // namespace Panel
