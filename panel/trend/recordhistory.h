#pragma once

#include "panel/telemetry/history.h"

#include <memory>

namespace Recording
{
struct RecordFile;
}

namespace Panel
{

// A record file of an earlier run as the trend shows it: its readings with their gaps, the status changes and
// spans, and its alarm records as alarm starts and ends, made the way the session's history makes them live.
// A record holds no set points and no settings sent, so it has none of those. Alarm records of a kind this
// panel does not know are left out and counted in *unknownAlarms.
std::unique_ptr<History> recordHistory(const Recording::RecordFile &records, int *unknownAlarms);

} // namespace Panel
