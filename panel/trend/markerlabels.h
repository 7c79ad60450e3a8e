#pragma once

#include "panel/telemetry/history.h"

#include <QColor>
#include <QVector>

#include <qwt_plot_item.h>

namespace Panel
{

// The short words a marker carries on the trend: the setting's name and value ("optical 3.10 V"), "link
// lost", "reconnected", "out of lock", ... The event's own text stays for the tool tip.
QString markerLabel(const TrendEvent &event);

// The markers' words along the top of a plot, each beside its line: stacked in rows so that none covers
// another, flipped to the line's left at the right edge, and left out where the rows are full (the tool tip
// still names them).
class MarkerLabels : public QwtPlotItem
{
public:
    struct Label {
        qint64 timeMs;
        QString text;
        QColor color;
    };
    static constexpr int maxRows = 3;

    MarkerLabels();
    void setLabels(QVector<Label> labels) { shown = std::move(labels); }
    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem; }
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

    // Where each label went at the last draw, in canvas pixels (an empty rectangle: left out).
    const QVector<QRectF> &placed() const { return placedRects; }

private:
    QVector<Label> shown;
    mutable QVector<QRectF> placedRects;
};

} // namespace Panel
