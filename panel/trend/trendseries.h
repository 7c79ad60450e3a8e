#pragma once

#include "panel/telemetry/history.h"

#include <QPointF>
#include <QVector>

namespace Panel
{

enum class Quantity { Optical, RfLevel, Phase };

double valueOf(const TrendReading &reading, Quantity quantity);

// The points that draw one quantity of the readings between fromMs and toMs across `columns` pixel columns
// (x in milliseconds since the epoch). Each column gives at most two points: the lowest and the highest value
// that fell into it, in the order they came, so a day of readings draws as fast as a minute and a single
// reading that stands out is never lost. Readings further apart than the history's gap have a point with a
// NaN value between them: no line is drawn across a time without readings. The reading just outside each end
// of the span comes along, so the line reaches the edges.
QVector<QPointF> columnPoints(const History &history, Quantity quantity, qint64 fromMs, qint64 toMs,
                              int columns);

// The same for the three quantities at once, in one pass over the readings.
struct ColumnSeries {
    QVector<QPointF> optical, rfLevel, phase;
    const QVector<QPointF> &of(Quantity quantity) const;
};
ColumnSeries columnSeries(const History &history, qint64 fromMs, qint64 toMs, int columns);

// The set point of the optical level or the RF level as steps between fromMs and toMs: the value in force at
// fromMs, each change, and the last value held up to untilMs (the present, or the last reading of a file).
QVector<QPointF> setPointSteps(const History &history, Quantity quantity, qint64 fromMs, qint64 toMs,
                               qint64 untilMs);

} // namespace Panel
