#include "panel/trend/trendplot.h"

#include "panel/trend/gappedcurve.h"
#include "panel/trend/markerlabels.h"
#include "panel/trend/trendseries.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_zoneitem.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <cmath>

namespace Panel
{

namespace
{
const QColor readingColor(0x1f, 0x4e, 0x9c);
const QColor setPointColor(0xe0, 0x7b, 0x00);
const QColor statusSpanColor(255, 210, 0, 60);
const QColor alarmSpanColor(220, 30, 30, 50);

QColor markerColor(TrendEvent::Kind kind)
{
    switch (kind) {
    case TrendEvent::Kind::Setting:
        return QColor(0x60, 0x60, 0x60);
    case TrendEvent::Kind::LinkUp:
    case TrendEvent::Kind::UnitAnswers:
        return QColor(0x20, 0x90, 0x30);
    case TrendEvent::Kind::LinkDown:
    case TrendEvent::Kind::UnitSilent:
        return QColor(0x90, 0x40, 0x10);
    case TrendEvent::Kind::StatusChange:
        return QColor(0x80, 0x20, 0xa0);
    case TrendEvent::Kind::AlarmStart:
        return QColor(0xd0, 0x10, 0x10);
    case TrendEvent::Kind::AlarmEnd:
        return QColor(0x10, 0x80, 0x80);
    }
    // Reached only by a value outside the enum. With no default label, a compiler can warn when a
    // new kind has no colour.
    return Qt::black;
}

QwtPlot *makePlot(const QString &title, QWidget *parent)
{
    auto *plot = new QwtPlot(parent);
    plot->setCanvasBackground(Qt::white);
    plot->setAxisTitle(QwtPlot::yLeft, title);
    // Makes the canvas end where the scales end, so pixels across it match the time axis;
    // eventFilter() relies on this to turn a position into a time.
    plot->plotLayout()->setAlignCanvasToScales(true);
    // The same width of the value axis in every plot keeps their time axes one above the other.
    plot->axisWidget(QwtPlot::yLeft)->scaleDraw()->setMinimumExtent(48);
    // scaleY() sets the value range at each draw instead.
    plot->setAxisAutoScale(QwtPlot::yLeft, false);
    // Three plots share the window's height; Qwt's own minimum would make the window taller than a screen.
    plot->setMinimumSize(200, 100);
    // An empty axis on the right, as wide in every plot, leaves room for the last time label of the bottom
    // plot without making its canvas narrower than the others'.
    plot->enableAxis(QwtPlot::yRight);
    QwtScaleDraw *room = plot->axisScaleDraw(QwtPlot::yRight);
    room->enableComponent(QwtAbstractScaleDraw::Backbone, false);
    room->enableComponent(QwtAbstractScaleDraw::Ticks, false);
    room->enableComponent(QwtAbstractScaleDraw::Labels, false);
    room->setMinimumExtent(40);
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(0xdd, 0xdd, 0xdd), 0, Qt::DotLine);
    // The plot deletes the items still attached to it when it is destroyed, so the grid and the
    // curves need no delete of their own.
    grid->attach(plot);
    return plot;
}
} // namespace

TrendPlot::TrendPlot(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QStringList titles{tr("Optical (V)"), tr("RF Level (%)"), tr("Phase (Deg)")};
    for (int i = 0; i < 3; ++i) {
        plots[size_t(i)] = makePlot(titles[i], this);
        layout->addWidget(plots[size_t(i)], 1);
        auto *curve = new GappedCurve;
        curve->setPen(readingColor, 1.0);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        curve->attach(plots[size_t(i)]);
        readings[size_t(i)] = curve;
        curve->setTitle(tr("measured"));
        curve->setLegendAttribute(QwtPlotCurve::LegendShowLine);
        curve->setLegendIconSize(QSize(16, 8));
        plots[size_t(i)]->canvas()->installEventFilter(this);
        plots[size_t(i)]->canvas()->setCursor(Qt::OpenHandCursor);
        // The events' tool tips follow the pointer.
        plots[size_t(i)]->canvas()->setMouseTracking(true);
        if (i < 2) {
            plots[size_t(i)]->enableAxis(QwtPlot::xBottom, false);
            auto *steps = new QwtPlotCurve(tr("set point"));
            steps->setStyle(QwtPlotCurve::Steps);
            steps->setPen(setPointColor, 1.0, Qt::DashLine);
            steps->setLegendAttribute(QwtPlotCurve::LegendShowLine);
            steps->setLegendIconSize(QSize(16, 8));
            steps->attach(plots[size_t(i)]);
            setPoints[size_t(i)] = steps;
            // Which line is which, in a corner.
            auto *legend = new QwtPlotLegendItem;
            legend->setAlignment(Qt::AlignBottom | Qt::AlignRight);
            legend->setMaxColumns(2);
            legend->setBackgroundMode(QwtPlotLegendItem::LegendBackground);
            legend->setBackgroundBrush(QColor(255, 255, 255, 220));
            legend->setBorderPen(QColor(0xbb, 0xbb, 0xbb));
            legend->setBorderRadius(3);
            legend->setMargin(1);
            legend->setSpacing(4);
            legend->setItemMargin(0);
            QFont font = legend->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            legend->setFont(font);
            legend->attach(plots[size_t(i)]);
            plots[size_t(i)]->updateLegend();
        }
    }
    // Local time on the clock axis: an operator reads the trend beside the wall clock. The date shows where
    // the span reaches across days.
    auto *clock = new QwtDateScaleDraw(Qt::LocalTime);
    clock->setDateFormat(QwtDate::Millisecond, QStringLiteral("hh:mm:ss.zzz"));
    clock->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    clock->setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
    clock->setDateFormat(QwtDate::Hour, QStringLiteral("hh:mm"));
    clock->setDateFormat(QwtDate::Day, QStringLiteral("ddd d MMM"));
    plots[2]->setAxisScaleDraw(QwtPlot::xBottom, clock);
    plots[2]->setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    markerLabels = new MarkerLabels;
    markerLabels->attach(plots[0]);
}

int TrendPlot::plotColumns() const
{
    // The top canvas stands for all three, which makePlot() keeps equally wide. At least one
    // column is asked for, even when the canvas has no width yet.
    return qMax(1, plots[0]->canvas()->width());
}

void TrendPlot::draw(const History &history, qint64 fromMs, qint64 toMs, qint64 untilMs)
{
    shownFrom = fromMs;
    // At least one millisecond, so the time axis has two different ends.
    shownTo = qMax(toMs, fromMs + 1);
    const ColumnSeries series = columnSeries(history, shownFrom, shownTo, plotColumns());
    const std::array<Quantity, 3> quantities{Quantity::Optical, Quantity::RfLevel, Quantity::Phase};
    // The least range of each value axis, in volts, percent and degrees, so that the jitter of a
    // steady reading does not fill the whole height.
    const std::array<double, 3> minimumRanges{0.1, 2.0, 2.0};
    for (size_t i = 0; i < 3; ++i) {
        const QVector<QPointF> &points = series.of(quantities[i]);
        readings[i]->setSamples(points);
        // Stays empty for phase, whose scale then follows the readings alone.
        QVector<QPointF> steps;
        if (i < 2) {
            steps = setPointSteps(history, quantities[i], shownFrom, shownTo, untilMs);
            setPoints[i]->setSamples(steps);
        }
        scaleY(plots[i], points, steps, minimumRanges[i]);
    }
    // The clock's ticks are worked out once, on the plot that shows them; the others' grid takes them over.
    plots[2]->setAxisScale(QwtPlot::xBottom, double(shownFrom), double(shownTo));
    // setAxisScale() only notes the limits and the ticks are worked out here; without this call
    // the two plots above would copy the previous division.
    plots[2]->updateAxes();
    for (size_t i = 0; i < 2; ++i)
        plots[i]->setAxisScaleDiv(QwtPlot::xBottom, plots[2]->axisScaleDiv(QwtPlot::xBottom));
    // The zones and markers of the last draw go first, or they would pile up under the new ones.
    clearItems();
    drawSpans(history);
    drawEvents(history);
    // Qwt does not replot by itself unless told to, so all the changes above appear in one repaint
    // of each plot.
    for (QwtPlot *plot : plots)
        plot->replot();
}

void TrendPlot::scaleY(QwtPlot *plot, const QVector<QPointF> &points, const QVector<QPointF> &steps,
                       double minimumRange)
{
    double low = qInf(), high = -qInf();
    for (const QVector<QPointF> *series : {&points, &steps}) {
        for (const QPointF &p : *series) {
            // NaN marks a gap in the curve and must not become a limit of the axis.
            if (std::isnan(p.y()))
                continue;
            low = qMin(low, p.y());
            high = qMax(high, p.y());
        }
    }
    // Both are still infinite when no point had a value; the axis is then centred on 0.
    if (low > high)
        low = high = 0;
    const double range = qMax(high - low, minimumRange);
    const double middle = (low + high) / 2;
    // Six tenths to either side leave a twelfth of the axis free above and below. Values from 300
    // to 310 give an axis from 299 to 311; a steady 5 V with the least range of 0.1 gives 4.94 to
    // 5.06.
    plot->setAxisScale(QwtPlot::yLeft, middle - range * 0.6, middle + range * 0.6);
}

void TrendPlot::clearItems()
{
    for (QwtPlotItem *item : qAsConst(items)) {
        item->detach();
        delete item;
    }
    // The pointers are dead by now; left in the list, they would be deleted a second time at the
    // next draw.
    items.clear();
}

void TrendPlot::drawSpans(const History &history)
{
    for (const TrendSpan &span : history.spans()) {
        // A span that still lasts is shaded up to the right edge.
        const qint64 end = span.endMs < 0 ? shownTo : span.endMs;
        if (end < shownFrom || span.startMs > shownTo)
            continue;
        for (QwtPlot *plot : plots) {
            auto *zone = new QwtPlotZoneItem;
            zone->setOrientation(Qt::Vertical);
            // Cut to the shown time: with 1000 to 5000 in view, a span from 400 to 2000 fills 1000
            // to 2000.
            zone->setInterval(double(qMax(span.startMs, shownFrom)), double(qMin(end, shownTo)));
            zone->setBrush(span.kind == TrendSpan::Kind::Alarm ? alarmSpanColor : statusSpanColor);
            // Qwt draws items in rising z, and grid, curves and markers all lie higher, so the
            // shading stays behind them.
            zone->setZ(-1);
            zone->attach(plot);
            items.append(zone);
        }
    }
}

void TrendPlot::drawEvents(const History &history)
{
    QVector<MarkerLabels::Label> labels;
    shownEvents.clear();
    for (const TrendEvent &event : history.events()) {
        if (event.timeMs < shownFrom || event.timeMs > shownTo)
            continue;
        shownEvents.append(event);
        for (QwtPlot *plot : plots) {
            auto *marker = new QwtPlotMarker;
            marker->setLineStyle(QwtPlotMarker::VLine);
            marker->setLinePen(markerColor(event.kind), 1.0, Qt::SolidLine);
            marker->setXValue(double(event.timeMs));
            marker->attach(plot);
            items.append(marker);
        }
        labels.append({event.timeMs, markerLabel(event), markerColor(event.kind)});
    }
    markerLabels->setLabels(std::move(labels));
}

// The events within a few pixels of the pointer, with their times and full texts.
QString TrendPlot::eventsNear(int x) const
{
    constexpr int reachPixels = 4;
    const int width = qMax(1, plots[0]->canvas()->width());
    const double msPerPixel = double(shownTo - shownFrom) / width;
    QStringList found;
    for (const TrendEvent &event : shownEvents) {
        if (qAbs((event.timeMs - shownFrom) / msPerPixel - x) <= reachPixels)
            found.append(
                QDateTime::fromMSecsSinceEpoch(event.timeMs).toString(QStringLiteral("hh:mm:ss.zzz  ")) +
                event.text);
    }
    return found.join(QLatin1Char('\n'));
}

bool TrendPlot::eventFilter(QObject *watched, QEvent *event)
{
    auto *canvas = qobject_cast<QWidget *>(watched);
    if (!canvas)
        return QWidget::eventFilter(watched, event);
    const double msPerPixel = double(shownTo - shownFrom) / qMax(1, canvas->width());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        dragging = true;
        dragStart = mouse->pos();
        dragFrom = shownFrom;
        canvas->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QString near = eventsNear(mouse->pos().x());
            if (near.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(mouse->globalPos(), near, canvas);
            break;
        }
        const qint64 shift =
            qint64((static_cast<QMouseEvent *>(event)->pos().x() - dragStart.x()) * msPerPixel);
        emit spanMoved(dragFrom - shift, dragFrom - shift + (shownTo - shownFrom));
        return true;
    }
    case QEvent::MouseButtonRelease:
        dragging = false;
        canvas->setCursor(Qt::OpenHandCursor);
        return true;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const double factor = wheel->angleDelta().y() > 0 ? 0.8 : 1.25;
        const double at = shownFrom + wheel->position().x() * msPerPixel;
        const qint64 from = qint64(at - (at - shownFrom) * factor);
        const qint64 to = qint64(at + (shownTo - at) * factor);
        // No closer than a second across the plot.
        if (to - from >= 1000)
            emit spanMoved(from, to);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Panel
