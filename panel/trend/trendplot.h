#pragma once

#include "panel/telemetry/history.h"

#include <QWidget>

#include <array>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotItem;

namespace Panel
{

class GappedCurve;
class MarkerLabels;

// The readings over time in three plots on one clock axis: the optical level with its set point, the RF level
// with its set point, and the phase. Markers stand at the events (settings sent, links, silence, status and
// alarms, with short words on the top plot and their full text in a tool tip), spans where the status was not
// 0 or an alarm lasted are shaded, and no line crosses a time without readings. Dragging moves the shown span
// back and forth in time, the wheel zooms around the pointer.
class TrendPlot : public QWidget
{
    Q_OBJECT

public:
    explicit TrendPlot(QWidget *parent = nullptr);

    // Draws the history between fromMs and toMs; set points are drawn up to untilMs.
    void draw(const History &history, qint64 fromMs, qint64 toMs, qint64 untilMs);
    qint64 fromMs() const { return shownFrom; }
    qint64 toMs() const { return shownTo; }
    // The markers' words on the top plot, as last drawn.
    const MarkerLabels &labels() const { return *markerLabels; }
    // The times and texts of the events within a few pixels of canvas column x, one a line.
    QString eventsNear(int x) const;

signals:
    // The operator dragged or zoomed to this span.
    void spanMoved(qint64 fromMs, qint64 toMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawEvents(const History &history);
    void drawSpans(const History &history);
    void clearItems();
    void scaleY(QwtPlot *plot, const QVector<QPointF> &points, const QVector<QPointF> &setPoints,
                double minimumRange);
    int plotColumns() const;

    std::array<QwtPlot *, 3> plots{};
    std::array<GappedCurve *, 3> readings{};
    std::array<QwtPlotCurve *, 2> setPoints{};
    QVector<QwtPlotItem *> items; // markers and spans of the last draw
    MarkerLabels *markerLabels = nullptr;
    QVector<TrendEvent> shownEvents;
    qint64 shownFrom = 0;
    qint64 shownTo = 0;
    QPoint dragStart;
    qint64 dragFrom = 0;
    bool dragging = false;
};

} // namespace Panel
