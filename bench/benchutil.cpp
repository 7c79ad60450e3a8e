#include "bench/benchutil.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace Bench
{

static qint64 clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    // Widened to 64 bits before multiplying, so the nanoseconds cannot overflow a narrower type.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 monotonicNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

qint64 processCpuNs()
{
    return clockNs(CLOCK_PROCESS_CPUTIME_ID);
}

static qint64 statusFieldKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix(key);
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmHWM:   51234 kB" the prefix is cut, the blanks are trimmed and the first word
        // gives 51234.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 peakRssKiB()
{
    const qint64 hwm = statusFieldKiB("VmHWM:");
    if (hwm >= 0)
        return hwm;
    // On Linux ru_maxrss is in KiB too, so both ways give the same unit.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

qint64 rssKiB()
{
    return statusFieldKiB("VmRSS:");
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0.0;
    // Sorts the by-value copy; the caller's order stays. For 4, 1, 3, 2 mid is 2 and the result (2
    // + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const int mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

void printRow(const QString &figure, double value, double floor, const QString &unit, const QString &target,
              bool met)
{
    // Counts and rates read better without decimals.
    const auto number = [](double v) { return QString::asprintf(v >= 1000 ? "%.0f" : "%.2f", v); };
    // A floor of 0 prints "-" and avoids the division; 1500 against 1200 prints 1.25.
    const QString ratio = floor > 0 ? QString::asprintf("%.2f", value / floor) : QStringLiteral("-");
    const QString floorText = floor > 0 ? number(floor) : QStringLiteral("-");
    std::printf("| %-38s | %10s | %10s | %-5s | %6s | %-22s | %-6s |\n", qPrintable(figure),
                qPrintable(number(value)), qPrintable(floorText), qPrintable(unit), qPrintable(ratio),
                qPrintable(target), target.isEmpty() ? "" : (met ? "met" : "MISSED"));
    std::fflush(stdout);
}

void printNote(const QString &text)
{
    std::printf("  note: %s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace Bench
