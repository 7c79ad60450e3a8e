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
// The lowest and the highest reading of one pixel column while it is being filled.
struct Column {
    int index = 0;
    bool empty = true;
    QPointF low, high;

    void take(const QPointF &point)
    {
        if (empty || point.y() < low.y())
            low = point;
        if (empty || point.y() > high.y())
            high = point;
        empty = false;
    }

    void flushInto(QVector<QPointF> &points)
    {
        if (empty)
            return;
        points.append(low.x() <= high.x() ? low : high);
        if (low != high)
            points.append(low.x() <= high.x() ? high : low);
        empty = true;
    }
};
} // namespace

QVector<QPointF> columnPoints(const History &history, Quantity quantity, qint64 fromMs, qint64 toMs,
                              int columns)
{
    QVector<QPointF> points;
    if (history.size() == 0 || toMs <= fromMs || columns < 1)
        return points;
    const int begin = qMax(0, history.indexAtOrAfter(fromMs) - 1);
    const int end = qMin(history.size(), history.indexAtOrAfter(toMs) + 1);
    const double msPerColumn = double(toMs - fromMs) / columns;
    const double gap = std::numeric_limits<double>::quiet_NaN();
    points.reserve(qMin(end - begin, 2 * columns + 8));

    Column column;
    qint64 previousMs = 0;
    for (int i = begin; i < end; ++i) {
        const TrendReading &reading = history.at(i);
        const int index = int(std::floor((reading.timeMs - fromMs) / msPerColumn));
        const bool afterGap = i > begin && reading.timeMs - previousMs > history.gapMs();
        if (afterGap || index != column.index || column.empty) {
            column.flushInto(points);
            if (afterGap)
                points.append(QPointF(double(previousMs + (reading.timeMs - previousMs) / 2), gap));
        }
        column.take(QPointF(double(reading.timeMs), valueOf(reading, quantity)));
        column.index = index;
        previousMs = reading.timeMs;
    }
    column.flushInto(points);
    return points;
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
