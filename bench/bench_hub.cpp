// lumatrol-hub as its clients feel it. First the unpaced round trip of a Meas query through the hub against
// straight to a simulator, taken turn about, each query 110 ms after the last so that every one goes on to
// the unit. Then clients polling at exactly 10 Hz (bench_paced_pollers, plain C), 1 to 1000 of them: how long
// each waits for its reading, and the server's CPU time per reading delivered, for the hub and, in the same
// run and just before it, for a bare server that answers the same polls with a stored frame
// (bench_bare_server: plain POSIX sockets and epoll, no Qt), and for ser2net from Debian on the simulator's
// pseudo-terminal as a peer.
//
//   bench_hub [ROUND_TRIPS=200] [WINDOW_S=10]
//
// Peers: a simulator for the direct link on 127.0.0.205, the hub's simulator on 127.0.0.206, the hub on
// 127.0.0.207, the bare server on 127.0.0.208, ser2net on 127.0.0.209 (when installed) and its simulator on
// 127.0.0.213. Each process's CPU time comes from /proc/PID/task/*/schedstat (nanoseconds on a CPU).
#include "bench/benchpanel.h"
#include "bench/benchprocess.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"

#include "protocol/unit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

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
const QString ser2netAddress = QStringLiteral("127.0.0.209");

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

// What bench_paced_pollers saw, and the server's CPU time over the same measured seconds.
struct PacedRun {
    qint64 polls = 0, answered = 0, frames = 0, lateSends = 0;
    double medianUs = 0, p99Us = 0;
    double cpuNs = 0, wallNs = 0;
    bool ok = false;
    double cpuPercent() const { return wallNs > 0 ? cpuNs / wallNs * 100.0 : 0; }
    // Per reading a client received: for a server that sends every reply to every client, per frame.
    double cpuUsPerFrame() const { return frames > 0 ? cpuNs / 1000.0 / double(frames) : 0; }
};

PacedRun pollAtTenHertz(qint64 serverPid, const QString &address, int clients, int windowS)
{
    PacedRun run;
    QProcess pollers;
    QByteArray said;
    qint64 cpuStart = 0, wallStart = 0;
    QObject::connect(&pollers, &QProcess::readyReadStandardError, [&] {
        said += pollers.readAllStandardError();
        if (!wallStart && said.contains("measuring")) {
            cpuStart = Bench::cpuNsOfAllThreads(serverPid);
            wallStart = Bench::monotonicNs();
        }
        if (wallStart && !run.wallNs && said.contains("measured")) {
            run.cpuNs = double(Bench::cpuNsOfAllThreads(serverPid) - cpuStart);
            run.wallNs = double(Bench::monotonicNs() - wallStart);
        }
    });
    pollers.start(QStringLiteral(LUMATROL_PACED_POLLERS_PATH),
                  {address, QString::number(clients), QString::number(windowS), QStringLiteral("1000")});
    // Bounded: the pollers end by themselves 2 s after their window at the latest.
    Bench::waitUntil([&] { return pollers.state() == QProcess::NotRunning; }, (windowS + 30) * 1000);
    if (pollers.state() != QProcess::NotRunning) {
        pollers.kill();
        pollers.waitForFinished(1000);
    }
    const QByteArray line = pollers.readAllStandardOutput().trimmed();
    for (const QByteArray &field : line.split(' ')) {
        const int equals = field.indexOf('=');
        const QByteArray name = field.left(equals), value = field.mid(equals + 1);
        if (name == "polls")
            run.polls = value.toLongLong();
        else if (name == "answered")
            run.answered = value.toLongLong();
        else if (name == "frames")
            run.frames = value.toLongLong();
        else if (name == "median_us")
            run.medianUs = value.toDouble();
        else if (name == "p99_us")
            run.p99Us = value.toDouble();
        else if (name == "late_sends")
            run.lateSends = value.toLongLong();
    }
    run.ok = pollers.exitCode() == 0 && run.polls > 0 && run.wallNs > 0;
    if (!run.ok)
        std::fprintf(stderr, "bench_hub: the pollers of %s failed: %s %s\n", qPrintable(address),
                     line.constData(), said.constData());
    return run;
}

// ser2net from Debian, serving the simulator's pseudo-terminal to any number of TCP clients; absent when not
// installed. It needs an address beside loopback to resolve its own (the benchmark script gives a private
// network namespace one on an unconnected tun device).
class Ser2net
{
public:
    bool start(const QString &ptyPath)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
        if (program.isEmpty() || !dir.isValid())
            return false;
        QFile config(dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // As close to the hub's job as ser2net goes: raw TCP, no telnet, bytes passed on at once.
        config.write(QStringLiteral("connection: &bench\n"
                                    "  accepter: tcp,%1,%2\n"
                                    "  connector: serialdev,%3,115200n81,local\n"
                                    "  options:\n"
                                    "    max-connections: 1100\n"
                                    "    chardelay: false\n")
                         .arg(ser2netAddress)
                         .arg(Lumatrol::unitTcpPort)
                         .arg(ptyPath)
                         .toUtf8());
        config.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program,
                      {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        return Bench::waitUntil(
            [&] {
                QTcpSocket probe;
                return connectTo(probe, ser2netAddress);
            },
            3000);
    }
    ~Ser2net()
    {
        // It does not end on SIGTERM while a client's connection is closing.
        process.kill();
        process.waitForFinished(2000);
    }
    qint64 pid() const { return process.processId(); }

private:
    QTemporaryDir dir;
    QProcess process;
};

} // namespace

int main(int argc, char *argv[])
{
    // The hub runs on Qt's own event loop; this program does the same.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const int roundTrips = qMax(20, app.arguments().value(1, QStringLiteral("200")).toInt());
    const int windowS = qMax(2, app.arguments().value(2, QStringLiteral("10")).toInt());

    Bench::SimProcess direct, behindHub;
    Bench::ServerProcess hub, bare;
    if (!direct.start(directUnit) || !behindHub.start(hubUnit) ||
        !hub.start(QStringLiteral(LUMATROL_HUB_PATH),
                   {QStringLiteral("--unit"), hubUnit, QStringLiteral("--listen"), hubAddress,
                    QStringLiteral("--max-clients"), QStringLiteral("1100")},
                   "unit up") ||
        !bare.start(QStringLiteral(LUMATROL_BARE_SERVER_PATH), {bareAddress}, "listening on"))
        return 1;

    // Unpaced round trips, direct and through the hub taken turn about, each turn 110 ms after the last so
    // that every hub query goes on to the unit; a third query, from another client of the hub right after, is
    // answered from the hub's fresh reading. (The same client would wait for the next reading: it has had
    // this one.)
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
    Bench::printRow(QStringLiteral("unpaced Meas via hub (median)"), Bench::median(hubUs) / 1000.0,
                    Bench::median(directUs) / 1000.0, QStringLiteral("ms"), QString(), true);
    Bench::printRow(QStringLiteral("unpaced Meas via hub (p99)"), percentile(hubUs, 0.99) / 1000.0,
                    percentile(directUs, 0.99) / 1000.0, QStringLiteral("ms"), QString(), true);
    Bench::printRow(QStringLiteral("hub's added round trip (median)"), addedMedianMs, 0, QStringLiteral("ms"),
                    QStringLiteral("< 0.5 ms"), addedMedianMs < 0.5);
    Bench::printRow(QStringLiteral("hub's added round trip (p99)"), addedP99Ms, 0, QStringLiteral("ms"),
                    QString(), true);
    Bench::printRow(QStringLiteral("Meas from the hub's reading (median)"), Bench::median(cachedUs) / 1000.0,
                    Bench::median(directUs) / 1000.0, QStringLiteral("ms"), QString(), true);
    Bench::printNote(
        QStringLiteral("%1 round trips each; floor: the same query straight to a simulator").arg(roundTrips));

    // Clients at exactly 10 Hz: the floor, then the hub, then ser2net, for each number of clients in turn.
    const QTemporaryDir ptyDir;
    Bench::SimProcess behindSer2net;
    Ser2net ser2net;
    const bool withSer2net = ptyDir.isValid() &&
                             behindSer2net.start(QStringLiteral("127.0.0.210"),
                                                 {QStringLiteral("--pty"), ptyDir.filePath("unit")}) &&
                             ser2net.start(ptyDir.filePath("unit"));
    double hubUsAtTen = 0;
    for (const int clients : {1, 10, 50, 200, 1000}) {
        const PacedRun floor = pollAtTenHertz(bare.pid(), bareAddress, clients, windowS);
        const PacedRun used = pollAtTenHertz(hub.pid(), hubAddress, clients, windowS);
        if (!floor.ok || !used.ok)
            return 1;
        const bool latencyTarget = clients == 1 || clients == 50;
        Bench::printRow(QStringLiteral("%1 client(s) at 10 Hz: wait (median)").arg(clients),
                        used.medianUs / 1000.0, floor.medianUs / 1000.0, QStringLiteral("ms"),
                        latencyTarget ? QStringLiteral("< 1 ms") : QString(), used.medianUs < 1000.0);
        Bench::printRow(QStringLiteral("%1 client(s) at 10 Hz: wait (p99)").arg(clients), used.p99Us / 1000.0,
                        floor.p99Us / 1000.0, QStringLiteral("ms"),
                        latencyTarget ? QStringLiteral("< 5 ms") : QString(), used.p99Us < 5000.0);
        const bool perReadingTarget = clients >= 200;
        Bench::printRow(QStringLiteral("%1 client(s): hub CPU per reading").arg(clients),
                        used.cpuUsPerFrame(), floor.cpuUsPerFrame(), QStringLiteral("us"),
                        perReadingTarget ? QStringLiteral("<= 2 x floor") : QString(),
                        used.cpuUsPerFrame() <= 2 * floor.cpuUsPerFrame());
        Bench::printRow(QStringLiteral("%1 client(s): hub CPU, share of core").arg(clients),
                        used.cpuPercent(), floor.cpuPercent(), QStringLiteral("%"),
                        clients == 1000 ? QStringLiteral("< 25 %") : QString(), used.cpuPercent() < 25.0);
        Bench::printNote(QStringLiteral("hub: %1 polls in %2 s, %3 answered, %4 sent late by the pollers; "
                                        "floor: %5 polls, %6 answered")
                             .arg(used.polls)
                             .arg(windowS)
                             .arg(used.answered)
                             .arg(used.lateSends)
                             .arg(floor.polls)
                             .arg(floor.answered));
        if (clients == 10)
            hubUsAtTen = used.cpuUsPerFrame();
        if (clients == 1000 && hubUsAtTen > 0)
            Bench::printRow(QStringLiteral("hub CPU per reading, 1000 vs 10"), used.cpuUsPerFrame(),
                            hubUsAtTen, QStringLiteral("us"), QStringLiteral("flat (<= 1.5 x)"),
                            used.cpuUsPerFrame() <= 1.5 * hubUsAtTen);
        // ser2net sends every reply to every client: beyond 50 clients at 10 Hz that is more than it can
        // send.
        if (withSer2net && clients <= 50) {
            const PacedRun peer = pollAtTenHertz(ser2net.pid(), ser2netAddress, clients, windowS);
            if (peer.ok) {
                Bench::printRow(QStringLiteral("%1 client(s): ser2net wait (median)").arg(clients),
                                peer.medianUs / 1000.0, floor.medianUs / 1000.0, QStringLiteral("ms"),
                                QString(), true);
                Bench::printRow(QStringLiteral("%1 client(s): ser2net CPU per frame").arg(clients),
                                peer.cpuUsPerFrame(), floor.cpuUsPerFrame(), QStringLiteral("us"), QString(),
                                true);
                Bench::printNote(
                    QStringLiteral("ser2net: %1 polls, %2 frames delivered (every reply to every "
                                   "client)")
                        .arg(peer.polls)
                        .arg(peer.frames));
            }
        }
    }
    Bench::printNote(QStringLiteral(
        "wait: from a query to its whole reply, at the client; CPU per reading: the server's CPU time over "
        "the "
        "frames its clients received; floor: a bare C server (epoll, no Qt) answering the same polls with a "
        "stored frame, measured just before the hub"));
    if (withSer2net)
        Bench::printNote(QStringLiteral("ser2net (Debian's, raw TCP, chardelay false) on the simulator's "
                                        "pseudo-terminal passes every query "
                                        "to the unit and sends every reply to every client: no routing, no "
                                        "sharing of readings, no access "
                                        "control"));
    else
        Bench::printNote(QStringLiteral("ser2net rows left out: ser2net is not installed or did not start"));
    return 0;
}
