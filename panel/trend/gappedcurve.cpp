/*
 * Cuts the samples at each NaN and lets QwtPlotCurve draw every unbroken run by itself.
 */
#include "panel/trend/gappedcurve.h"

#include <cmath>

namespace Panel
{

void GappedCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                             const QRectF &canvasRect, int from, int to) const
{
    const int last = to < 0 ? int(dataSize()) - 1 : to;
    int stretch = from;
    // Goes one past the last sample to close the final run. Values 1, 2, NaN, 4 are drawn as
    // samples 0 to 1 and 3 to 3.
    for (int i = from; i <= last + 1; ++i) {
        if (i <= last && !std::isnan(sample(size_t(i)).y()))
            continue;
        if (i > stretch)
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, stretch, i - 1);
        stretch = i + 1;
    }
}

} // namespace Panel
