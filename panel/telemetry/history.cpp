/*
 * Keeps a bounded history: the latest readings in a ring, a low/high summary per block of
 * readings, and lists of set points, events and spans. Readings are numbered as they are added,
 * and addToBlock() and blockAt() both derive a block's slot from that number. Times of readings
 * and set points are kept from running backwards, because the lookups are binary searches. Once
 * the ring is full, a new reading replaces the oldest, and forgetBefore() trims the lists to
 * match.
 */
#include "panel/telemetry/history.h"

#include <algorithm>

namespace Panel
{

namespace
{
// One more block than the readings fill, so the block being filled never overwrites the oldest whole one.
int blockRingSize(int limit)
{
    return limit / History::blockSize + 2;
}

// Markers and spans beyond this many are dropped oldest first, whatever their age: a link that comes and goes
// all day must not fill memory with them.
constexpr int maxEntries = 100000;

// Dropping half at once keeps removals rare: 100001 entries become 50001.
template <typename List> void keepBounded(List &list)
{
    if (list.size() > maxEntries)
        list.erase(list.begin(), list.begin() + maxEntries / 2);
}
} // namespace

History::History(int capacity) : limit(qMax(1, capacity))
{
    readings.reserve(size_t(limit));
    blocks.reserve(size_t(limit / blockSize + 2));
}

// With blocks of 100 and a limit of 1000 the block ring has 12 slots, so reading 1234 belongs to
// block 12 and goes to slot 0.
void History::addToBlock(const TrendReading &reading)
{
    const qint64 number = added;
    const size_t slot = size_t((number / blockSize) % blockRingSize(limit));
    if (slot >= blocks.size())
        blocks.resize(slot + 1);
    ReadingBlock &block = blocks[slot];
    const float values[3] = {reading.opticalV, float(reading.rfLevelPct), float(reading.phaseDeg)};
    if (number % blockSize == 0) {
        block.firstMs = block.lastMs = reading.timeMs;
        // The gap since the previous block's last reading is counted in neither block.
        block.widestSpacingMs = 0;
        for (int q = 0; q < 3; ++q) {
            block.low[q] = block.high[q] = values[q];
            block.lowMs[q] = block.highMs[q] = reading.timeMs;
        }
        return;
    }
    block.widestSpacingMs = qMax(block.widestSpacingMs, reading.timeMs - block.lastMs);
    block.lastMs = reading.timeMs;
    // Strict comparisons keep the time at which an extreme was first reached.
    for (int q = 0; q < 3; ++q) {
        if (values[q] < block.low[q]) {
            block.low[q] = values[q];
            block.lowMs[q] = reading.timeMs;
        } else if (values[q] > block.high[q]) {
            block.high[q] = values[q];
            block.highMs[q] = reading.timeMs;
        }
    }
}

// Answers only for an index that starts a block held whole. With blocks of 100, 1234 readings
// added and 1000 held, index 66 is reading 300 and qualifies; index 966 is reading 1200, whose
// block is still filling, and gives nullptr.
const ReadingBlock *History::blockAt(int index) const
{
    const qint64 number = added - count + index;
    if (index < 0 || number % blockSize != 0 || index + blockSize > count)
        return nullptr;
    return &blocks[size_t((number / blockSize) % blockRingSize(limit))];
}

void History::addReading(const TrendReading &reading)
{
    TrendReading kept = reading;
    if (count > 0)
        kept.timeMs = qMax(kept.timeMs, lastTimeMs());
    // Must come before the increment: the block and the place in it follow from added.
    addToBlock(kept);
    ++added;
    if (count < limit) {
        readings.push_back(kept);
        ++count;
        return;
    }
    readings[size_t(first)] = kept;
    first = (first + 1) % limit;
    forgetBefore(at(0).timeMs);
}

void History::addSetPoints(const SetPoints &setPoints)
{
    SetPoints kept = setPoints;
    if (!setPointHistory.isEmpty())
        kept.timeMs = qMax(kept.timeMs, setPointHistory.last().timeMs);
    setPointHistory.append(kept);
    keepBounded(setPointHistory);
}

void History::addEvent(const TrendEvent &event)
{
    eventHistory.append(event);
    keepBounded(eventHistory);
}

void History::startSpan(TrendSpan::Kind kind, int tag, qint64 timeMs, const QString &text)
{
    // Leaves at most one open span per kind and tag; an end of -1 marks it open.
    endSpan(kind, tag, timeMs);
    spanHistory.append({kind, tag, timeMs, -1, text});
    keepBounded(spanHistory);
}

void History::endSpan(TrendSpan::Kind kind, int tag, qint64 timeMs)
{
    for (auto span = spanHistory.rbegin(); span != spanHistory.rend(); ++span) {
        if (span->kind == kind && span->tag == tag) {
            if (span->endMs < 0)
                span->endMs = qMax(timeMs, span->startMs);
            // The newest match ends the search even if it is already closed, so a repeated end
            // keeps the first end time.
            return;
        }
    }
}

void History::clear()
{
    readings.clear();
    blocks.clear();
    first = 0;
    count = 0;
    added = 0;
    setPointHistory.clear();
    eventHistory.clear();
    spanHistory.clear();
}

int History::indexAtOrAfter(qint64 timeMs) const
{
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (at(middle).timeMs < timeMs)
            low = middle + 1;
        else
            high = middle;
    }
    // With times 10, 20, 20, 30, asking for 20 gives 1 and asking for 40 gives 4, which is count.
    return low;
}

const SetPoints *History::setPointsAt(qint64 timeMs) const
{
    const auto after = std::upper_bound(setPointHistory.cbegin(), setPointHistory.cend(), timeMs,
                                        [](qint64 t, const SetPoints &s) { return t < s.timeMs; });
    // With set points at 100 and 200, time 150 gives the first, 200 the second and 99 nullptr.
    return after == setPointHistory.cbegin() ? nullptr : &*(after - 1);
}

// Set points that were superseded before the oldest reading, and markers and spans that ended before it,
// have nothing left to go with.
void History::forgetBefore(qint64 timeMs)
{
    // The set points in force at the oldest reading stay.
    const auto firstKept = std::upper_bound(setPointHistory.cbegin(), setPointHistory.cend(), timeMs,
                                            [](qint64 t, const SetPoints &s) { return t < s.timeMs; });
    // Of 70 set points at or before timeMs, 69 are superseded; with none the result is -1 and
    // nothing goes.
    const int superseded = int(firstKept - setPointHistory.cbegin()) - 1;
    // Up to 64 outdated entries may stay, so the list is not trimmed at each reading.
    if (superseded > 64)
        setPointHistory.remove(0, superseded);
    int oldEvents = 0;
    while (oldEvents < eventHistory.size() && eventHistory[oldEvents].timeMs < timeMs)
        ++oldEvents;
    if (oldEvents > 64)
        eventHistory.remove(0, oldEvents);
    // An open span stops the count, so ended spans behind it stay as long as it is open.
    int oldSpans = 0;
    while (oldSpans < spanHistory.size() && spanHistory[oldSpans].endMs >= 0 &&
           spanHistory[oldSpans].endMs < timeMs)
        ++oldSpans;
    if (oldSpans > 64)
        spanHistory.remove(0, oldSpans);
}

} // namespace Panel
