#include "panel/trend/markerlabels.h"

#include <QFontMetricsF>
#include <QPainter>

#include <qwt_scale_map.h>

#include <array>

namespace Panel
{

namespace
{
// "Keyword argument" as the command texts write a setting.
QString settingLabel(const QString &command)
{
    const QString keyword = command.section(QLatin1Char(' '), 0, 0);
    const QString argument = command.section(QLatin1Char(' '), 1);
    bool ok = false;
    const double value = argument.toDouble(&ok);
    if (keyword == QLatin1String("SetLoop"))
        return argument == QLatin1String("o") ? QObject::tr("open loop") : QObject::tr("closed loop");
    if (keyword == QLatin1String("SetBeam"))
        return argument == QLatin1String("0") ? QObject::tr("zero order") : QObject::tr("first order");
    if (!ok)
        return command;
    if (keyword == QLatin1String("OpticalSP"))
        return QObject::tr("optical %1 V").arg(value / 100.0, 0, 'f', 2);
    if (keyword == QLatin1String("RFSP"))
        return QObject::tr("RF level %1 %").arg(value);
    if (keyword == QLatin1String("RFGain"))
        return QObject::tr("RF gain %1 %").arg(value);
    if (keyword == QLatin1String("SetPhase"))
        return QObject::tr("phase %1 deg").arg(value);
    if (keyword == QLatin1String("setpropgain"))
        return QObject::tr("prop gain %1 %").arg(value);
    if (keyword == QLatin1String("setintgain"))
        return QObject::tr("int gain %1 %").arg(value);
    if (keyword == QLatin1String("SetFreq"))
        return QObject::tr("frequency %1 MHz").arg(value, 0, 'f', 3);
    if (keyword == QLatin1String("SetAmp"))
        return QObject::tr("amplitude %1").arg(value);
    if (keyword == QLatin1String("PhaseGain"))
        return QObject::tr("phase gain %1 %").arg(value / 10.0, 0, 'f', 1);
    if (keyword == QLatin1String("Tune"))
        return value == 0 ? QObject::tr("tune off") : QObject::tr("tune %1 %").arg(value);
    return command;
}
} // namespace

QString markerLabel(const TrendEvent &event)
{
    switch (event.kind) {
    case TrendEvent::Kind::Setting:
        return settingLabel(event.text);
    case TrendEvent::Kind::LinkUp:
        return event.text.endsWith(QLatin1String("reconnected")) ? QObject::tr("reconnected")
                                                                 : QObject::tr("connected");
    case TrendEvent::Kind::LinkDown:
        return event.text.endsWith(QLatin1String(" closed")) ? QObject::tr("disconnected")
                                                             : QObject::tr("link lost");
    case TrendEvent::Kind::UnitSilent:
        return QObject::tr("unit silent");
    case TrendEvent::Kind::UnitAnswers:
        return QObject::tr("unit answers");
    case TrendEvent::Kind::StatusChange: {
        // "status 0 -> 2": the new one.
        const QString now = event.text.section(QLatin1String("-> "), 1);
        return now.isEmpty() ? event.text : QObject::tr("status %1").arg(now);
    }
    case TrendEvent::Kind::AlarmStart:
    case TrendEvent::Kind::AlarmEnd:
        // "out of lock: optical 1.26 V, ...": what it is, not the figures.
        return event.text.section(QLatin1Char(':'), 0, 0);
    }
    return event.text;
}

MarkerLabels::MarkerLabels()
{
    setZ(30);
    setItemAttribute(QwtPlotItem::Legend, false);
}

void MarkerLabels::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &,
                        const QRectF &canvasRect) const
{
    placedRects.fill(QRectF(), shown.size());
    QFont font = painter->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    const double rowHeight = metrics.height() + 2;
    const int rows = qBound(1, int(canvasRect.height() / 2 / rowHeight), maxRows);
    // How far right each row is taken.
    std::array<double, maxRows> rowEnds;
    rowEnds.fill(-1e300);
    constexpr double padding = 3;
    for (int i = 0; i < shown.size(); ++i) {
        const Label &label = shown[i];
        const double x = xMap.transform(double(label.timeMs));
        const double width = metrics.horizontalAdvance(label.text) + 2 * padding;
        double left = x + 2;
        if (left + width > canvasRect.right())
            left = x - 2 - width;
        left = qMax(left, canvasRect.left());
        int row = 0;
        while (row < rows && rowEnds[size_t(row)] + 2 > left)
            ++row;
        if (row == rows)
            continue;
        rowEnds[size_t(row)] = left + width;
        const QRectF box(left, canvasRect.top() + 1 + row * rowHeight, width, rowHeight - 1);
        placedRects[i] = box;
        painter->fillRect(box, QColor(255, 255, 255, 190));
        painter->setPen(label.color);
        painter->drawText(box, Qt::AlignCenter, label.text);
    }
}

} // namespace Panel
