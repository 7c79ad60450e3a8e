// The simulator answers the panel's first "Meas" with N Meas frames as fast as it can write them. Measured:
// the longest gap between ticks of a 1 ms timer in the panel's event loop, the growth of its peak memory, and
// which frame its readouts end on. The floor is the same panel polling a simulator that answers normally, for
// the same time. Polling stops after the request that starts the flood, so the flood's last frame is the last
// frame sent.
#include "bench/benchpanel.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"
#include "panel/session.h"

#include "panel/app/panelconstants.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

const char *const floodHost = "127.0.0.202";
const char *const floorHost = "127.0.0.204";

struct Phase {
    double longestGapMs = 0;
    double peakGrowthMiB = 0;
};

// Runs the event loop for `ms` with a 1 ms timer watching for gaps.
Phase watch(int ms, qint64 peakBeforeKiB)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    qint64 last = Bench::monotonicNs(), longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = Bench::monotonicNs();
        longest = qMax(longest, now - last);
        last = now;
    });
    tick.start(1);
    const qint64 end = Bench::monotonicNs() + qint64(ms) * 1000000;
    Bench::waitUntil([&] { return Bench::monotonicNs() >= end; }, ms + 1000);
    return Phase{longest / 1e6, (Bench::peakRssKiB() - peakBeforeKiB) / 1024.0};
}

// Frame k of a flood shows k / 1000 % 1000 as RF level and k % 1000 as phase (k below one million).
int shownFloodFrame(MainWindow *window)
{
    return Bench::labelText(window, "RFValue").toInt() * 1000 +
           Bench::labelText(window, "PhaseValue").toInt();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    Bench::prepareHeadlessEnvironment(config);
    QApplication app(argc, argv);
    const int frames = qBound(1000, app.arguments().value(1, QStringLiteral("100000")).toInt(), 999999);
    const int phaseMs = qMax(500, app.arguments().value(2, QStringLiteral("3000")).toInt());

    Bench::SimProcess floodUnit, floorUnit;
    if (!floodUnit.start(QString::fromLatin1(floodHost),
                         {QStringLiteral("--flood"), QString::number(frames)}) ||
        !floorUnit.start(QString::fromLatin1(floorHost)))
        return 1;

    auto window = Bench::makeShownPanel();
    Bench::waitUntil([] { return false; }, 200);

    // Floor: the panel polling a well-behaved unit.
    qint64 peak = Bench::peakRssKiB();
    if (!Bench::connectPanel(window.get(), QString::fromLatin1(floorHost))) {
        std::fprintf(stderr, "bench_flood: the panel did not connect\n");
        return 1;
    }
    const Phase floor = watch(phaseMs, peak);
    window->findChild<QPushButton *>(QStringLiteral("EthernetConnect"))->click();
    if (!Bench::waitUntil([&] { return !window->session().ethernetConnected(); }, 5000)) {
        std::fprintf(stderr, "bench_flood: the panel did not disconnect\n");
        return 1;
    }

    // Flood: the first poll asks for it; holding a slider then keeps further polls from adding frames.
    peak = Bench::peakRssKiB();
    if (!Bench::connectPanel(window.get(), QString::fromLatin1(floodHost))) {
        std::fprintf(stderr, "bench_flood: the panel did not connect to the flooding unit\n");
        return 1;
    }
    QTimer *poll = window->session().isPolling() ? window->session().pollTimer() : nullptr;
    if (!poll) {
        std::fprintf(stderr, "bench_flood: no running poll timer\n");
        return 1;
    }
    MainWindow *panel = window.get();
    QObject::connect(poll, &QTimer::timeout, panel, [panel] {
        QMetaObject::invokeMethod(panel, "on_OpticalPowerSP_sliderPressed", Qt::QueuedConnection);
    });
    const Phase flood = watch(phaseMs, peak);
    const int shown = shownFloodFrame(panel);
    const double floodMiB = frames * double(sizeof("Meas, 0, 000, 000, 000") + 1) / (1024.0 * 1024.0);

    Bench::printRow(QStringLiteral("flood, longest event-loop stall"), flood.longestGapMs, floor.longestGapMs,
                    QStringLiteral("ms"), QStringLiteral("<= 50 ms"), flood.longestGapMs <= 50.0);
    Bench::printRow(QStringLiteral("flood, peak memory growth"), flood.peakGrowthMiB, floor.peakGrowthMiB,
                    QStringLiteral("MiB"), QStringLiteral("flat (<= floor + 1)"),
                    flood.peakGrowthMiB <= floor.peakGrowthMiB + 1.0);
    Bench::printRow(QStringLiteral("flood, frame the readouts end on"), shown, frames, QStringLiteral("#"),
                    QStringLiteral("the last one sent"), shown == frames);
    Bench::printNote(
        QStringLiteral("%1 Meas frames (%2 MiB) from lumatrol-sim --flood, watched %3 ms; floor: "
                       "the same panel polling a normal unit")
            .arg(frames)
            .arg(floodMiB, 0, 'f', 1)
            .arg(phaseMs));
    return 0;
}
