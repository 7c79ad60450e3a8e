#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

namespace Panel
{

// One reading as the history keeps it: small, so that a day of them fits in a few tens of MiB.
struct TrendReading {
    qint64 timeMs = 0; // milliseconds since the epoch, UTC
    float opticalV = 0;
    qint16 rfLevelPct = 0;
    qint16 phaseDeg = 0;
    char status = '0';
};

// The set points as the unit reported them (Status) or the panel sent them, from timeMs on.
struct SetPoints {
    qint64 timeMs = 0;
    bool closedLoop = true;
    double opticalV = 0;
    double rfPct = 0; // the RF level in closed loop, the RF gain in open loop
};

// Something that happened, for a marker on the trend.
struct TrendEvent {
    enum class Kind {
        Setting,
        LinkUp,
        LinkDown,
        UnitSilent,
        UnitAnswers,
        StatusChange,
        AlarmStart,
        AlarmEnd
    };
    qint64 timeMs = 0;
    Kind kind = Kind::Setting;
    QString text; // "OpticalSP 310", "Ethernet up", "status 0 -> 1", "out of lock: ..."
};

// A stretch of time to shade: the unit's status not 0, or an alarm (tag tells alarms apart). endMs is -1
// while it lasts.
struct TrendSpan {
    enum class Kind { Status, Alarm };
    Kind kind = Kind::Status;
    int tag = 0;
    qint64 startMs = 0;
    qint64 endMs = -1;
    QString text;
};

// The lowest and highest values of a block of consecutive readings, so that a long span is drawn from blocks
// instead of every reading.
struct ReadingBlock {
    qint64 firstMs = 0, lastMs = 0;
    qint64 widestSpacingMs = 0;                    // the longest time between two of its readings
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0}; // optical, RF level, phase
    qint64 lowMs[3] = {0, 0, 0}, highMs[3] = {0, 0, 0};
};

// The readings of the last day, with the set points, the events and the spans beside them. Bounded: it keeps
// at most `capacity` readings (a day at the unit's 10 readings a second), and what lies before the oldest
// reading goes with it. Times never run backwards in it: a reading stamped before the last one (the clock
// stepped back) is kept at the last one's time.
class History
{
public:
    static constexpr int dayOfReadings = 24 * 3600 * 10;
    // Readings further apart than this have a gap between them: no line is drawn across it.
    static constexpr qint64 defaultGapMs = 1000;

    explicit History(int capacity = dayOfReadings);

    void addReading(const TrendReading &reading);
    void addSetPoints(const SetPoints &setPoints);
    void addEvent(const TrendEvent &event);
    // Starts a span of this kind and tag (ending one that lasts), or ends it.
    void startSpan(TrendSpan::Kind kind, int tag, qint64 timeMs, const QString &text);
    void endSpan(TrendSpan::Kind kind, int tag, qint64 timeMs);
    void clear();

    int size() const { return count; }
    int capacity() const { return limit; }
    // Oldest first.
    const TrendReading &at(int index) const { return readings[size_t((first + index) % limit)]; }

    // Every blockSize readings, counted from the first ever added, form a block. The block that starts at
    // index i (when one does, and all of it is still kept), or nullptr.
    static constexpr int blockSize = 16;
    const ReadingBlock *blockAt(int index) const;
    // The first reading at or after timeMs (size() when none).
    int indexAtOrAfter(qint64 timeMs) const;
    qint64 firstTimeMs() const { return count ? at(0).timeMs : 0; }
    qint64 lastTimeMs() const { return count ? at(count - 1).timeMs : 0; }

    const QVector<SetPoints> &setPoints() const { return setPointHistory; }
    // The set points in force at timeMs; nullptr before the first.
    const SetPoints *setPointsAt(qint64 timeMs) const;
    const QVector<TrendEvent> &events() const { return eventHistory; }
    const QVector<TrendSpan> &spans() const { return spanHistory; }

    qint64 gapMs() const { return gap; }
    void setGapMs(qint64 ms) { gap = ms; }

    // The bytes the readings and their blocks take, for the memory figures.
    qint64 readingBytes() const
    {
        return qint64(readings.capacity()) * qint64(sizeof(TrendReading)) +
               qint64(blocks.capacity()) * qint64(sizeof(ReadingBlock));
    }

private:
    void forgetBefore(qint64 timeMs);

    int limit;
    // Grows to `limit` as readings come, then turns into a ring; reserved up front, so memory is touched
    // only as it fills.
    std::vector<TrendReading> readings;
    int first = 0;
    int count = 0;
    qint64 added = 0;                 // readings ever added: the one at index i is number added - count + i
    std::vector<ReadingBlock> blocks; // a ring beside the readings'
    void addToBlock(const TrendReading &reading);
    QVector<SetPoints> setPointHistory;
    QVector<TrendEvent> eventHistory;
    QVector<TrendSpan> spanHistory;
    qint64 gap = defaultGapMs;
};

} // namespace Panel
