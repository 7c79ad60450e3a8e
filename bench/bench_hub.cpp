// lumatrol-hub against a direct link to the unit: the round trip of a Meas query through the hub and
// straight to a simulator, taken turn about in the same run, and the hub's CPU time while 1, 10 and 50
// clients poll it at 10 Hz, against a bare server that answers the same polls with a stored frame
// (bench_bare_server: plain POSIX sockets and epoll, no Qt).
//
//   bench_hub [ROUND_TRIPS=200] [WINDOW_S=10]
//
// Peers: a simulator for the direct link on 127.0.0.205, the hub's simulator on 127.0.0.206, the hub on
// 127.0.0.207, the bare server on 127.0.0.208. Each process's CPU time comes from /proc/PID/schedstat
// (nanoseconds on a CPU).
#include "bench/benchpanel.h"
#include "bench/benchprocess.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"

#include "protocol/unit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
const QString directUnit = QStringLiteral("127.0.0.205");
const QString hubUnit = QStringLiteral("127.0.0.206");
const QString hubAddress = QStringLiteral("127.0.0.207");
const QString bareAddress = QStringLiteral("127.0.0.208");

bool connectTo(QTcpSocket &socket, const QString &address)
{
    socket.connectToHost(address, Lumatrol::unitTcpPort);
    if (!socket.waitForConnected(5000))
        return false;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

// One "Meas" and its whole reply frame, in microseconds; -1 when no reply came.
double roundTripUs(QTcpSocket &socket)
{
    QElapsedTimer clock;
    clock.start();
    socket.write("Meas\r\n");
    QByteArray reply;
    while (!reply.contains('\xff')) {
        if (!socket.waitForReadyRead(2000))
            return -1;
        reply += socket.readAll();
    }
    return clock.nsecsElapsed() / 1000.0;
}

double percentile(QVector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[qMin(values.size() - 1, int(share * values.size()))];
}

// Clients that each poll "Meas" every 100 ms, spread evenly over the period, and read the replies.
class Pollers
{
public:
    bool start(const QString &address, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (!connectTo(*socket, address))
                return false;
            QTcpSocket *raw = socket.get();
            QObject::connect(raw, &QTcpSocket::readyRead,
                             [this, raw] { replies += raw->readAll().count('\xff'); });
            auto timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer.get(), &QTimer::timeout, [this, raw] {
                raw->write("Meas\r\n");
                ++polls;
            });
            QTimer::singleShot(i * Lumatrol::pollIntervalMs / count, timer.get(),
                               [t = timer.get()] { t->start(Lumatrol::pollIntervalMs); });
            sockets.push_back(std::move(socket));
            timers.push_back(std::move(timer));
        }
        return true;
    }

    qint64 polls = 0;
    qint64 replies = 0;

private:
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<std::unique_ptr<QTimer>> timers;
};

struct CpuShare {
    double percent = 0;
    qint64 polls = 0;
    qint64 replies = 0;
};

// The server's share of one core while `clients` pollers poll it for windowS seconds.
CpuShare cpuWhilePolled(qint64 serverPid, const QString &address, int clients, int windowS)
{
    Pollers pollers;
    if (!pollers.start(address, clients))
        return {};
    Bench::waitUntil([] { return false; }, 500); // the pollers settle into their phases
    const qint64 cpuStart = Bench::cpuNsOf(serverPid), wallStart = Bench::monotonicNs();
    const qint64 pollsStart = pollers.polls, repliesStart = pollers.replies;
    Bench::waitUntil([] { return false; }, windowS * 1000);
    const double wallNs = double(Bench::monotonicNs() - wallStart);
    return {(Bench::cpuNsOf(serverPid) - cpuStart) / wallNs * 100.0, pollers.polls - pollsStart,
            pollers.replies - repliesStart};
}

} // namespace

int main(int argc, char *argv[])
{
    // The hub runs on Qt's own event loop; the pollers here do the same.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const int roundTrips = qMax(20, app.arguments().value(1, QStringLiteral("200")).toInt());
    const int windowS = qMax(2, app.arguments().value(2, QStringLiteral("10")).toInt());

    Bench::SimProcess direct, behindHub;
    Bench::ServerProcess hub, bare;
    if (!direct.start(directUnit) || !behindHub.start(hubUnit) ||
        !hub.start(QStringLiteral(LUMATROL_HUB_PATH),
                   {QStringLiteral("--unit"), hubUnit, QStringLiteral("--listen"), hubAddress,
                    QStringLiteral("--max-clients"), QStringLiteral("64")},
                   "unit up") ||
        !bare.start(QStringLiteral(LUMATROL_BARE_SERVER_PATH), {bareAddress}, "listening on"))
        return 1;

    // Round trips, direct and through the hub taken turn about, each turn 110 ms after the last so that every
    // hub query goes on to the unit; a third query, from another client of the hub right after, is answered
    // from the hub's fresh reading. (The same client would wait for the next reading: it has had this one.)
    QTcpSocket directSocket, hubSocket, otherHubSocket;
    if (!connectTo(directSocket, directUnit) || !connectTo(hubSocket, hubAddress) ||
        !connectTo(otherHubSocket, hubAddress)) {
        std::fprintf(stderr, "bench_hub: could not connect\n");
        return 1;
    }
    QVector<double> directUs, hubUs, cachedUs;
    QElapsedTimer paced;
    paced.start();
    for (int i = 0; i < roundTrips; ++i) {
        while (paced.elapsed() < 110)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paced.restart();
        // Whichever goes first after the pause wakes the machine up; take turns at that too.
        double d = 0, h = 0;
        if (i % 2) {
            d = roundTripUs(directSocket);
            h = roundTripUs(hubSocket);
        } else {
            h = roundTripUs(hubSocket);
            d = roundTripUs(directSocket);
        }
        const double c = roundTripUs(otherHubSocket);
        if (d < 0 || h < 0 || c < 0) {
            std::fprintf(stderr, "bench_hub: a round trip got no reply\n");
            return 1;
        }
        directUs.append(d);
        hubUs.append(h);
        cachedUs.append(c);
    }
    hubSocket.disconnectFromHost();
    otherHubSocket.disconnectFromHost();
    const double addedMedianMs = (Bench::median(hubUs) - Bench::median(directUs)) / 1000.0;
    const double addedP99Ms = (percentile(hubUs, 0.99) - percentile(directUs, 0.99)) / 1000.0;
    Bench::printRow(QStringLiteral("Meas round trip via hub (median)"), Bench::median(hubUs) / 1000.0,
                    Bench::median(directUs) / 1000.0, QStringLiteral("ms"), QString(), true);
    Bench::printRow(QStringLiteral("Meas round trip via hub (p99)"), percentile(hubUs, 0.99) / 1000.0,
                    percentile(directUs, 0.99) / 1000.0, QStringLiteral("ms"), QString(), true);
    Bench::printRow(QStringLiteral("hub's added round trip (median)"), addedMedianMs, 0, QStringLiteral("ms"),
                    QStringLiteral("< 0.5 ms"), addedMedianMs < 0.5);
    Bench::printRow(QStringLiteral("hub's added round trip (p99)"), addedP99Ms, 0, QStringLiteral("ms"),
                    QString(), true);
    Bench::printRow(QStringLiteral("Meas from the hub's reading (median)"), Bench::median(cachedUs) / 1000.0,
                    Bench::median(directUs) / 1000.0, QStringLiteral("ms"), QString(), true);
    Bench::printNote(
        QStringLiteral("%1 round trips each; floor: the same query straight to a simulator").arg(roundTrips));

    // CPU: the same pollers against the bare server, then against the hub, for each number of clients.
    for (const int clients : {1, 10, 50}) {
        const CpuShare floor = cpuWhilePolled(bare.pid(), bareAddress, clients, windowS);
        const CpuShare used = cpuWhilePolled(hub.pid(), hubAddress, clients, windowS);
        if (used.polls == 0 || floor.polls == 0) {
            std::fprintf(stderr, "bench_hub: the pollers could not connect\n");
            return 1;
        }
        Bench::printRow(QStringLiteral("hub CPU, %1 client(s) at 10 Hz").arg(clients), used.percent,
                        floor.percent, QStringLiteral("%"),
                        clients == 50 ? QStringLiteral("< 2 %") : QString(), used.percent < 2.0);
        Bench::printNote(
            QStringLiteral("%1 polls in %2 s, %3 answered").arg(used.polls).arg(windowS).arg(used.replies));
    }
    Bench::printNote(QStringLiteral("CPU as a share of one core; floor: a bare C server (epoll, no Qt) "
                                    "answering the same polls with a stored frame"));
    return 0;
}
