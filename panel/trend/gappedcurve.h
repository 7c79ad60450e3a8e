#pragma once

#include <qwt_plot_curve.h>

namespace Panel
{

// A curve that leaves a gap where a point's value is NaN: no line is drawn across a time without readings.
class GappedCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;
};

} // namespace Panel
