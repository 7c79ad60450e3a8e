#pragma once

#include "alarms/alarms.h"
#include "panel/telemetry/history.h"

// What the trend marks and shades for the unit's readings and alarms, in one place for the session's history
// and for a record file read back, so that a past run shows the way it showed live.
namespace Panel
{

// Adds the reading; a status other than statusBefore (the previous reading's) is marked, and the span where
// the status is not 0 starts or ends with it.
void addReadingAndStatus(History &history, const TrendReading &reading, char statusBefore);

// An alarm's start or end: a marker, and the start or end of its span.
void addAlarmTransition(History &history, const Alarms::Transition &transition);

} // namespace Panel
