#include "panel/trend/trendseries.h"

#include <cmath>
#include <limits>

namespace Panel
{

double valueOf(const TrendReading &reading, Quantity quantity)
{
    switch (quantity) {
    case Quantity::Optical:
        return reading.opticalV;
    case Quantity::RfLevel:
        return reading.rfLevelPct;
    case Quantity::Phase:
        return reading.phaseDeg;
    }
    return 0;
}

namespace
{
// The lowest and the highest value of one quantity in one pixel column while it is being filled, with the
// times they came at.
struct Extremes {
    float low = 0, high = 0;
    qint64 lowMs = 0, highMs = 0;

    void start(float value, qint64 ms)
    {
        low = high = value;
        lowMs = highMs = ms;
    }

    void take(float value, qint64 ms)
    {
        if (value < low) {
            low = value;
            lowMs = ms;
        } else if (value > high) {
            high = value;
            highMs = ms;
        }
    }

    // In the order they came; one point when they are the same reading.
    void appendTo(QVector<QPointF> &points) const
    {
        const bool lowFirst = lowMs <= highMs;
        points.append(lowFirst ? QPointF(double(lowMs), low) : QPointF(double(highMs), high));
        if (lowMs != highMs || low != high)
            points.append(lowFirst ? QPointF(double(highMs), high) : QPointF(double(lowMs), low));
    }
};
} // namespace

const QVector<QPointF> &ColumnSeries::of(Quantity quantity) const
{
    return quantity == Quantity::Optical ? optical : quantity == Quantity::RfLevel ? rfLevel : phase;
}

ColumnSeries columnSeries(const History &history, qint64 fromMs, qint64 toMs, int columns)
{
    ColumnSeries series;
    if (history.size() == 0 || toMs <= fromMs || columns < 1)
        return series;
    const int begin = qMax(0, history.indexAtOrAfter(fromMs) - 1);
    const int end = qMin(history.size(), history.indexAtOrAfter(toMs) + 1);
    const double msPerColumn = double(toMs - fromMs) / columns;
    const qint64 gapMs = history.gapMs();
    for (QVector<QPointF> *points : {&series.optical, &series.rfLevel, &series.phase})
        points->reserve(qMin(end - begin, 2 * columns + 8));

    Extremes extremes[3];
    bool filling = false; // a column holds readings not yet appended
    // The column changes when a reading's time passes the column's end: comparing times is far cheaper than
    // dividing for every reading of a day.
    qint64 columnEnd = std::numeric_limits<qint64>::min();
    qint64 previousMs = 0;
    QVector<QPointF> *points[3] = {&series.optical, &series.rfLevel, &series.phase};
    const auto flush = [&] {
        if (!filling)
            return;
        for (int q = 0; q < 3; ++q)
            extremes[q].appendTo(*points[q]);
        filling = false;
    };
    // Starts a column (and a stretch after a gap) at a reading or a block that begins at firstMs.
    const auto open = [&](qint64 firstMs) {
        const bool afterGap = (filling || !series.optical.isEmpty()) && firstMs - previousMs > gapMs;
        flush();
        if (afterGap) {
            const QPointF between(double(previousMs + (firstMs - previousMs) / 2), qQNaN());
            for (QVector<QPointF> *stretch : points)
                stretch->append(between);
        }
        if (firstMs >= columnEnd) {
            const double column = std::floor((firstMs - fromMs) / msPerColumn);
            columnEnd = fromMs + qint64(std::ceil((column + 1) * msPerColumn));
        }
    };

    for (int i = begin; i < end;) {
        // A whole block inside the column, without a gap in or before it, counts at once.
        const ReadingBlock *block = history.blockAt(i);
        if (block && i + History::blockSize <= end && block->widestSpacingMs <= gapMs &&
            block->lastMs < columnEnd && filling && block->firstMs - previousMs <= gapMs) {
            for (int q = 0; q < 3; ++q) {
                extremes[q].take(block->low[q], block->lowMs[q]);
                extremes[q].take(block->high[q], block->highMs[q]);
            }
            previousMs = block->lastMs;
            i += History::blockSize;
            continue;
        }
        const TrendReading &reading = history.at(i);
        const qint64 t = reading.timeMs;
        const float values[3] = {reading.opticalV, float(reading.rfLevelPct), float(reading.phaseDeg)};
        if (!filling || t >= columnEnd || t - previousMs > gapMs) {
            open(t);
            for (int q = 0; q < 3; ++q)
                extremes[q].start(values[q], t);
            filling = true;
        } else {
            for (int q = 0; q < 3; ++q)
                extremes[q].take(values[q], t);
        }
        previousMs = t;
        ++i;
    }
    flush();
    return series;
}

QVector<QPointF> columnPoints(const History &history, Quantity quantity, qint64 fromMs, qint64 toMs,
                              int columns)
{
    return columnSeries(history, fromMs, toMs, columns).of(quantity);
}

QVector<QPointF> setPointSteps(const History &history, Quantity quantity, qint64 fromMs, qint64 toMs,
                               qint64 untilMs)
{
    QVector<QPointF> points;
    const auto value = [quantity](const SetPoints &s) {
        return quantity == Quantity::Optical ? s.opticalV : s.rfPct;
    };
    const QVector<SetPoints> &changes = history.setPoints();
    const qint64 end = qMin(toMs, untilMs);
    if (const SetPoints *inForce = history.setPointsAt(fromMs))
        points.append(QPointF(double(fromMs), value(*inForce)));
    for (const SetPoints &change : changes) {
        if (change.timeMs <= fromMs)
            continue;
        if (change.timeMs > end)
            break;
        points.append(QPointF(double(change.timeMs), value(change)));
    }
    if (!points.isEmpty() && end > points.last().x())
        points.append(QPointF(double(end), points.last().y()));
    return points;
}

} // namespace Panel
