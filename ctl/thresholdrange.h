#pragma once

#include <QString>

#include <optional>

namespace Ctl
{

// A threshold in the range syntax of the monitoring-plugin guidelines, as check's -w and -c take it:
// "10" alerts outside 0..10, "10:" below 10, "~:10" above 10, "10:20" outside 10..20, "@10:20" inside 10..20.
struct ThresholdRange {
    double low = 0;
    double high = 0;
    bool lowUnbounded = false;  // "~"
    bool highUnbounded = false; // "10:"
    bool alertInside = false;   // "@"
    QString text;               // as given, for the performance data

    static std::optional<ThresholdRange> parse(const QString &text, QString *problem);
    // A plain upper limit, "0:high": what "high" alone means.
    static ThresholdRange upTo(double high);
    bool alerts(double value) const;
};

} // namespace Ctl
