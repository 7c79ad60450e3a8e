// The panel connected to the simulator and polling: CPU time per poll and the share of one core at 10 Hz,
// against a plain C poller (bench_bare_poller: "Meas" every 100 ms on a POSIX socket, the reply read and
// dropped, no Qt) in a process of its own, polling its own simulator over the very same seconds. (A Qt socket
// and timer as the floor carried Qt's event loop and made the panel look closer to the floor than it is.)
#include "bench/benchpanel.h"
#include "bench/benchprocess.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"
#include "panel/session.h"
#include "panel/trend/trendwindow.h"
#include "panel/ui/panelfonts.h"

#include "panel/app/panelconstants.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

const char *const panelHost = "127.0.0.201";
const char *const floorHost = "127.0.0.203";

struct PollCost {
    qint64 panelNs = -1; // this process, between the first and the last of the polls
    qint64 floorNs = -1; // the floor's process over the same time
};

// CPU time spent between the first and the last of `polls` poll ticks of `timer`, here and in the floor's
// process. The event loop sleeps in between: nothing but the poll and its reply runs.
PollCost cpuOverPolls(QTimer *timer, int polls, qint64 floorPid)
{
    QEventLoop loop;
    int ticks = 0;
    PollCost cost;
    qint64 startCpu = 0, startFloor = 0;
    const QMetaObject::Connection counting = QObject::connect(timer, &QTimer::timeout, [&] {
        if (ticks == 0) {
            startCpu = Bench::processCpuNs();
            startFloor = Bench::cpuNsOf(floorPid);
        }
        if (ticks == polls) {
            cost.panelNs = Bench::processCpuNs() - startCpu;
            cost.floorNs = Bench::cpuNsOf(floorPid) - startFloor;
            loop.quit();
        }
        ++ticks;
    });
    QTimer::singleShot((polls + 20) * Lumatrol::pollIntervalMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return ticks > polls ? cost : PollCost();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    Bench::prepareHeadlessEnvironment(config);
    // As the panel's main() does.
    Panel::useLocalTimeZoneOnce();
    QApplication app(argc, argv);
    const int polls = qMax(10, app.arguments().value(1, QStringLiteral("50")).toInt());

    Bench::SimProcess panelUnit, floorUnit;
    if (!panelUnit.start(QString::fromLatin1(panelHost)) || !floorUnit.start(QString::fromLatin1(floorHost)))
        return 1;

    // Floor: the same exchange with nothing decoded and nothing drawn, beside the panel all the time.
    Bench::ServerProcess floor;
    if (!floor.start(QStringLiteral(LUMATROL_BARE_POLLER_PATH), {QString::fromLatin1(floorHost)}, "polling"))
        return 1;

    auto window = Bench::makeShownPanel();
    if (!Bench::connectPanel(window.get(), QString::fromLatin1(panelHost)) ||
        !Bench::waitUntil([&] { return window->windowTitle().contains(QLatin1String("LUMA100")); }, 5000)) {
        std::fprintf(stderr, "bench_steadystate: the panel did not connect and identify the unit\n");
        return 1;
    }
    QTimer *poll = window->session().isPolling() ? window->session().pollTimer() : nullptr;
    if (!poll) {
        std::fprintf(stderr, "bench_steadystate: no running poll timer\n");
        return 1;
    }
    const PollCost alone = cpuOverPolls(poll, polls, floor.pid());
    // The same with the trend window open on the last minute, following the present.
    Panel::TrendWindow *trend = window->openTrend();
    trend->resize(900, 600);
    trend->setSpanMs(60 * 1000);
    trend->setLive(true);
    const PollCost withTrend = cpuOverPolls(poll, polls, floor.pid());
    if (alone.panelNs < 0 || withTrend.panelNs < 0) {
        std::fprintf(stderr, "bench_steadystate: the polls did not come\n");
        return 1;
    }

    const auto share = [](double usPerPoll) { return usPerPoll / (Lumatrol::pollIntervalMs * 1e3) * 100.0; };
    const double usPerPoll = alone.panelNs / 1e3 / polls, usFloor = alone.floorNs / 1e3 / polls;
    Bench::printRow(QStringLiteral("steady state, CPU per poll"), usPerPoll, usFloor, QStringLiteral("us"),
                    QString(), true);
    Bench::printRow(QStringLiteral("steady state, share of one core"), share(usPerPoll), share(usFloor),
                    QStringLiteral("%"), QStringLiteral("< 1 %"), share(usPerPoll) < 1.0);
    const double usWithTrend = withTrend.panelNs / 1e3 / polls;
    Bench::printRow(QStringLiteral("with the trend open, CPU per poll"), usWithTrend,
                    withTrend.floorNs / 1e3 / polls, QStringLiteral("us"), QString(), true);
    Bench::printRow(QStringLiteral("with the trend open, share of a core"), share(usWithTrend),
                    share(withTrend.floorNs / 1e3 / polls), QStringLiteral("%"), QStringLiteral("< 1 %"),
                    share(usWithTrend) < 1.0);
    Bench::printNote(
        QStringLiteral("%1 polls at 10 Hz against lumatrol-sim; floor: a plain C poller in a process of its "
                       "own (POSIX socket, no Qt) polling its own simulator over the same seconds; with the "
                       "trend open: the last minute, following the present, 900 x 600")
            .arg(polls));
    return 0;
}
