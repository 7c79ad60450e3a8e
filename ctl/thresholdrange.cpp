#include "ctl/thresholdrange.h"

#include <cmath>

namespace Ctl
{

namespace
{
std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<ThresholdRange> ThresholdRange::parse(const QString &text, QString *problem)
{
    ThresholdRange range;
    range.text = text;
    QString body = text;
    if (body.startsWith(QLatin1Char('@'))) {
        range.alertInside = true;
        body.remove(0, 1);
    }
    const int colon = body.indexOf(QLatin1Char(':'));
    const QString start = colon < 0 ? QString() : body.left(colon);
    const QString end = colon < 0 ? body : body.mid(colon + 1);
    if (start == QLatin1String("~")) {
        range.lowUnbounded = true;
    } else if (!start.isEmpty()) {
        const std::optional<double> low = number(start);
        if (!low) {
            *problem =
                QStringLiteral("\"%1\" is not a range: START:END, where START is a number or ~").arg(text);
            return std::nullopt;
        }
        range.low = *low;
    }
    if (end.isEmpty() && colon >= 0) {
        range.highUnbounded = true;
    } else {
        const std::optional<double> high = number(end);
        if (!high) {
            *problem = QStringLiteral("\"%1\" is not a range: a number, or START:END").arg(text);
            return std::nullopt;
        }
        range.high = *high;
    }
    if (!range.lowUnbounded && !range.highUnbounded && range.low > range.high) {
        *problem = QStringLiteral("\"%1\" is not a range: its start is above its end").arg(text);
        return std::nullopt;
    }
    return range;
}

ThresholdRange ThresholdRange::upTo(double high)
{
    ThresholdRange range;
    range.high = high;
    range.text = QString::asprintf("%.2f", high);
    return range;
}

bool ThresholdRange::alerts(double value) const
{
    const bool inside = (lowUnbounded || value >= low) && (highUnbounded || value <= high);
    return alertInside ? inside : !inside;
}

} // namespace Ctl
