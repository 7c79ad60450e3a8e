// The panel connected to the simulator and polling: CPU time per poll and the share of one core at 10 Hz,
// against a plain client that sends the same "Meas" line every 100 ms and reads the replies without decoding.
// Both count their polls and measure the whole process's CPU time over the same number of them.
#include "bench/benchpanel.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"
#include "panel/session.h"
#include "panel/trend/trendwindow.h"
#include "panel/ui/panelfonts.h"

#include "panel/app/panelconstants.h"

#include <QApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

const char *const panelHost = "127.0.0.201";
const char *const floorHost = "127.0.0.203";

// CPU time spent between the first and the last of `polls` poll ticks of `timer`, in nanoseconds. The event
// loop sleeps in between: nothing but the poll and its reply runs.
qint64 cpuOverPolls(QTimer *timer, int polls)
{
    QEventLoop loop;
    int ticks = 0;
    qint64 startCpu = 0, endCpu = 0;
    const QMetaObject::Connection counting = QObject::connect(timer, &QTimer::timeout, [&] {
        if (ticks == 0)
            startCpu = Bench::processCpuNs();
        if (ticks == polls) {
            endCpu = Bench::processCpuNs();
            loop.quit();
        }
        ++ticks;
    });
    QTimer::singleShot((polls + 20) * Lumatrol::pollIntervalMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return ticks > polls ? endCpu - startCpu : -1;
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

    // Floor: the same exchange with nothing decoded and nothing drawn.
    QTcpSocket plain;
    plain.connectToHost(QString::fromLatin1(floorHost), Lumatrol::unitTcpPort);
    if (!plain.waitForConnected(5000)) {
        std::fprintf(stderr, "bench_steadystate: the plain client did not connect\n");
        return 1;
    }
    QObject::connect(&plain, &QTcpSocket::readyRead, [&] { plain.readAll(); });
    QTimer plainPoll;
    QObject::connect(&plainPoll, &QTimer::timeout, [&] { plain.write("Meas\r\n"); });
    plainPoll.start(Lumatrol::pollIntervalMs);
    const qint64 floorNs = cpuOverPolls(&plainPoll, polls);
    plainPoll.stop();
    plain.disconnectFromHost();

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
    const qint64 panelNs = cpuOverPolls(poll, polls);
    // The same with the trend window open on the last minute, following the present.
    Panel::TrendWindow *trend = window->openTrend();
    trend->resize(900, 600);
    trend->setSpanMs(60 * 1000);
    trend->setLive(true);
    const qint64 trendNs = cpuOverPolls(poll, polls);
    if (panelNs < 0 || floorNs < 0 || trendNs < 0) {
        std::fprintf(stderr, "bench_steadystate: the polls did not come\n");
        return 1;
    }

    const double usPerPoll = panelNs / 1e3 / polls, usFloor = floorNs / 1e3 / polls;
    const double percent = usPerPoll / (Lumatrol::pollIntervalMs * 1e3) * 100.0;
    const double percentFloor = usFloor / (Lumatrol::pollIntervalMs * 1e3) * 100.0;
    Bench::printRow(QStringLiteral("steady state, CPU per poll"), usPerPoll, usFloor, QStringLiteral("us"),
                    QString(), true);
    Bench::printRow(QStringLiteral("steady state, share of one core"), percent, percentFloor,
                    QStringLiteral("%"), QStringLiteral("< 1 %"), percent < 1.0);
    const double usWithTrend = trendNs / 1e3 / polls;
    const double percentWithTrend = usWithTrend / (Lumatrol::pollIntervalMs * 1e3) * 100.0;
    Bench::printRow(QStringLiteral("with the trend open, CPU per poll"), usWithTrend, usPerPoll,
                    QStringLiteral("us"), QString(), true);
    Bench::printRow(QStringLiteral("with the trend open, share of a core"), percentWithTrend, percent,
                    QStringLiteral("%"), QStringLiteral("< 1 %"), percentWithTrend < 1.0);
    Bench::printNote(
        QStringLiteral("%1 polls at 10 Hz against lumatrol-sim; floor: a plain socket sending the "
                       "same line and reading the replies undecoded; with the trend open (last minute, "
                       "following the present, 900 x 600): the floor is the panel without it")
            .arg(polls));
    return 0;
}
