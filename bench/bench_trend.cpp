// The trend: redrawing a day of readings (864 000 at 10 Hz) and a minute of them, against the same plots
// drawing no readings at all; and the memory an hour and a day of history take, against the bytes of the
// readings' own values (a time and three readouts and a status: 17 bytes each).
#include "bench/benchpanel.h"
#include "bench/benchutil.h"
#include "panel/telemetry/history.h"
#include "panel/trend/trendplot.h"
#include "panel/ui/panelfonts.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace
{
constexpr qint64 start = 1797408000000; // 2026-12-16T08:00:00Z

// Median milliseconds of drawing the span `rounds` times, repaint included.
double redrawMs(Panel::TrendPlot &plot, const Panel::History &history, qint64 fromMs, qint64 toMs, int rounds)
{
    QVector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const qint64 began = Bench::monotonicNs();
        // repaint() paints before it returns, where update() would only queue the work and leave
        // it out of the measured time.
        plot.draw(history, fromMs, toMs, toMs);
        plot.repaint();
        times.append((Bench::monotonicNs() - began) / 1e6);
    }
    return Bench::median(times);
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    Bench::prepareHeadlessEnvironment(config);
    // As the panel's main() does.
    Panel::useLocalTimeZoneOnce();
    QApplication app(argc, argv);
    const int rounds = qMax(3, app.arguments().value(1, QStringLiteral("20")).toInt());

    // A drifting level with noise, a spike now and then, and (in the day) an hour without readings.
    const auto fill = [](Panel::History &history, int readings, bool withGap) {
        for (int i = 0; i < readings; ++i) {
            if (withGap && i >= 40000 && i < 76000)
                continue;
            const double level =
                2.5 + 0.05 * std::sin(i / 3000.0) + (i % 17) * 0.002 + (i % 50021 == 0 ? 1.0 : 0.0);
            history.addReading(
                {start + i * 100LL, float(level), qint16(60 + i % 5), qint16(90 + i % 3), '0'});
            if (i % 36000 == 0)
                history.addEvent(
                    {start + i * 100LL, Panel::TrendEvent::Kind::Setting, QStringLiteral("OpticalSP 250")});
        }
    };
    const qint64 beforeHour = Bench::rssKiB();
    Panel::History hour;
    fill(hour, 36000, false);
    const qint64 afterHour = Bench::rssKiB();
    const qint64 before = Bench::rssKiB();
    Panel::History day;
    fill(day, Panel::History::dayOfReadings, true);
    const qint64 after = Bench::rssKiB();
    const Panel::History empty;

    Panel::TrendPlot plot;
    plot.resize(900, 600);
    plot.show();
    app.processEvents();
    const qint64 end = start + Panel::History::dayOfReadings * 100LL;
    const double floorDay = redrawMs(plot, empty, end - 24 * 3600 * 1000, end, rounds);
    const double wholeDay = redrawMs(plot, day, end - 24 * 3600 * 1000, end, rounds);
    const double floorMinute = redrawMs(plot, empty, end - 60 * 1000, end, rounds);
    const double minute = redrawMs(plot, day, end - 60 * 1000, end, rounds);

    Bench::printRow(QStringLiteral("trend redraw, 24 h of readings"), wholeDay, floorDay,
                    QStringLiteral("ms"), QStringLiteral("< 20 ms"), wholeDay < 20);
    Bench::printRow(QStringLiteral("trend redraw, last minute"), minute, floorMinute, QStringLiteral("ms"),
                    QStringLiteral("< 2 ms"), minute < 2);
    // What the readings hold, without padding, index or container: the floor of any history.
    const auto ownMiB = [](const Panel::History &history) {
        constexpr int valueBytes = sizeof(qint64) + sizeof(float) + 2 * sizeof(qint16) + sizeof(char);
        return double(history.size()) * valueBytes / 1024.0 / 1024.0;
    };
    const double hourMiB = (afterHour - beforeHour) / 1024.0;
    Bench::printRow(QStringLiteral("history of 1 h, resident memory"), hourMiB, ownMiB(hour),
                    QStringLiteral("MiB"), QString(), true);
    const double historyMiB = (after - before) / 1024.0;
    Bench::printRow(QStringLiteral("history of 24 h, resident memory"), historyMiB, ownMiB(day),
                    QStringLiteral("MiB"), QStringLiteral("< 40 MiB"), historyMiB < 40);
    Bench::printNote(
        QStringLiteral(
            "%1 readings (a day at 10 Hz less an hour without any), three plots of 900 x "
            "600 px offscreen, median of %2 redraws; floor: the same plots with no "
            "readings; memory: resident memory the history added, against the bytes of the readings' "
            "own values (17 each; an hour: %3 readings)")
            .arg(day.size())
            .arg(rounds)
            .arg(hour.size()));
    return 0;
}
