// lumatrolctl monitor against the simulator: the readings per second it sustains when it polls as fast as the
// unit answers (--interval 0), and the CPU time each reading costs, against a plain C socket doing the same
// "Meas" round trip in process with nothing decoded or written. Then the share of one core at the default
// 10 Hz, and the same back-to-back run also writing to InfluxDB (when influxd is installed), which must hold
// every reading the record file holds once lumatrolctl has ended.
//
// lumatrolctl runs as a process of its own, recording to a file until it is stopped; it is measured between
// two points of its run, after it has warmed up: the readings the file gained, the time, and the CPU time the
// scheduler charged all its threads (/proc/PID/task/*/schedstat).
#include "bench/benchpanel.h"
#include "bench/benchprocess.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const char *const monitorHost = "127.0.0.210";
const char *const floorHost = "127.0.0.211";
const char *const influxHost = "127.0.0.212";

// The lines a growing file has, read as it grows.
class LineCounter
{
public:
    explicit LineCounter(const QString &path) : file(path) {}
    qint64 lines()
    {
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return 0;
        count += file.readAll().count('\n');
        return count;
    }

private:
    QFile file;
    qint64 count = 0;
};

struct MonitorRun {
    bool ok = false;
    double perSecond = 0;       // readings per second
    double cpuUsPerReading = 0; // charged to lumatrolctl, all its threads
};

// lumatrolctl monitor runs until SIGINT; it is measured over `readings` readings after `warmUp` ones, so its
// start-up is not part of the figures.
MonitorRun measureMonitor(int intervalMs, int warmUp, int readings, const QString &file,
                          const QStringList &extra = {})
{
    QFile::remove(file);
    MonitorRun run;
    QProcess ctl;
    ctl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ctl.start(QStringLiteral(LUMATROLCTL_PATH), QStringList{"--host", monitorHost, "monitor", "--interval",
                                                            QString::number(intervalMs), "--output", file} +
                                                    extra);
    if (!ctl.waitForStarted(5000))
        return run;
    LineCounter counter(file);
    const auto waitForLines = [&](qint64 wanted) {
        const qint64 deadline = Bench::monotonicNs() + 120 * qint64(1000000000);
        while (counter.lines() < wanted) {
            if (ctl.state() != QProcess::Running || Bench::monotonicNs() > deadline)
                return false;
            QThread::msleep(2);
        }
        return true;
    };
    // The header is the first line.
    bool counted = waitForLines(1 + warmUp);
    const qint64 startLines = counter.lines(), startNs = Bench::monotonicNs(),
                 startCpu = Bench::cpuNsOfAllThreads(ctl.processId());
    counted = counted && waitForLines(startLines + readings);
    const qint64 endLines = counter.lines(), endNs = Bench::monotonicNs(),
                 endCpu = Bench::cpuNsOfAllThreads(ctl.processId());

    ::kill(pid_t(ctl.processId()), SIGINT);
    if (!ctl.waitForFinished(30000) || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != 0 ||
        !counted) {
        std::fprintf(stderr, "bench_monitor: lumatrolctl monitor failed\n");
        ctl.kill();
        ctl.waitForFinished(5000);
        return run;
    }
    const qint64 taken = endLines - startLines;
    run.perSecond = taken * 1e9 / double(endNs - startNs);
    run.cpuUsPerReading = (endCpu - startCpu) / 1e3 / double(taken);
    run.ok = true;
    return run;
}

// The floor: "Meas" and its whole reply frame, back to back or paced, from the leanest honest program:
// blocking POSIX calls on a plain socket in this process, with no event loop, no buffer of its own and
// nothing decoded or written. (A QTcpSocket floor carries Qt's own costs and made the monitor look closer to
// the floor than it is.)
struct FloorRun {
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
};

FloorRun plainRoundTrips(int count, int intervalMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in unit = {};
    unit.sin_family = AF_INET;
    unit.sin_port = htons(2101);
    ::inet_pton(AF_INET, floorHost, &unit.sin_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&unit), sizeof unit) != 0) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    const int on = 1; // as lumatrolctl's link sets it
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    static const char request[] = "Meas\r\n";
    char reply[512];
    const qint64 wallStart = Bench::monotonicNs(), cpuStart = Bench::processCpuNs();
    for (int i = 0; i < count; ++i) {
        const qint64 sent = Bench::monotonicNs();
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1))
            break;
        ssize_t got = 0;
        while ((got = ::recv(fd, reply, sizeof reply, 0)) > 0 && !std::memchr(reply, 0xff, size_t(got))) {
        }
        if (got <= 0)
            break;
        if (intervalMs > 0) {
            const qint64 left = intervalMs * 1000000LL - (Bench::monotonicNs() - sent);
            if (left > 0)
                QThread::usleep(quint64(left / 1000));
        }
    }
    const FloorRun run{Bench::monotonicNs() - wallStart, Bench::processCpuNs() - cpuStart};
    ::close(fd);
    return run;
}

// Debian's influxd on a loopback address of the benchmarks, with its data in dir.
bool startInflux(QProcess &influxd, const QTemporaryDir &dir, QString *writeUrl)
{
    const auto freePort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress(QString::fromLatin1(influxHost)), 0);
        return probe.serverPort();
    };
    const quint16 http = freePort(), rpc = freePort();
    QFile config(dir.filePath("influxdb.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(
        QStringLiteral("reporting-disabled = true\nbind-address = \"%1:%3\"\n[meta]\n  dir = \"%4/meta\"\n"
                       "[data]\n  dir = \"%4/data\"\n  wal-dir = \"%4/wal\"\n  query-log-enabled = false\n"
                       "[monitor]\n  store-enabled = false\n[http]\n  bind-address = \"%1:%2\"\n"
                       "  log-enabled = false\n")
            .arg(QString::fromLatin1(influxHost))
            .arg(http)
            .arg(rpc)
            .arg(dir.path())
            .toUtf8());
    config.close();
    influxd.setStandardOutputFile(dir.filePath("influxd.log"));
    influxd.setStandardErrorFile(dir.filePath("influxd.log"));
    influxd.start(QStringLiteral("influxd"), {"run", "-config", config.fileName()});
    if (!influxd.waitForStarted(5000))
        return false;

    const QString base = QStringLiteral("http://%1:%2").arg(QString::fromLatin1(influxHost)).arg(http);
    QNetworkAccessManager network;
    const auto request = [&](const QByteArray &method, const QString &url) {
        QNetworkReply *reply = network.sendCustomRequest(QNetworkRequest(QUrl(url)), method);
        Bench::waitUntil([reply] { return reply->isFinished(); }, 5000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    };
    if (!Bench::waitUntil([&] { return request("GET", base + "/ping") == 204; }, 20000))
        return false;
    if (request("POST", base + "/query?q=CREATE%20DATABASE%20bench") != 200)
        return false;
    *writeUrl = base + "/write?db=bench";
    return true;
}

// Runs an InfluxQL statement on the benchmark's database and returns the answer.
QJsonDocument influxQuery(const QString &writeUrl, const QString &statement)
{
    QUrl url(QString(writeUrl).replace(QStringLiteral("/write?"), QStringLiteral("/query?")));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("q"), statement);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkAccessManager network;
    QNetworkReply *reply = network.post(request, QByteArray());
    Bench::waitUntil([reply] { return reply->isFinished(); }, 10000);
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    delete reply;
    return answer;
}

// How many readings InfluxDB holds: the largest count of any field of the measurement; -1 when it cannot say.
qint64 storedPoints(const QString &writeUrl)
{
    const QJsonDocument answer = influxQuery(writeUrl, QStringLiteral("SELECT count(*) FROM lumatrol"));
    const QJsonArray values =
        answer[QStringLiteral("results")][0][QStringLiteral("series")][0][QStringLiteral("values")][0]
            .toArray();
    qint64 most = -1;
    for (int i = 1; i < values.size(); ++i)
        most = qMax(most, qint64(values[i].toDouble()));
    return most;
}

// The readings a finished record file holds, its header left out.
qint64 recordedReadings(const QString &file)
{
    LineCounter counter(file);
    return qMax<qint64>(0, counter.lines() - 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int readings = qMax(100, app.arguments().value(1, QStringLiteral("2000")).toInt());
    const int paced = qMax(10, app.arguments().value(2, QStringLiteral("50")).toInt());

    // The simulators log every line; thousands of readings would fill a pipe nobody reads.
    const QStringList quiet{"--log", "/dev/null"};
    Bench::SimProcess monitorUnit, floorUnit;
    if (!monitorUnit.start(QString::fromLatin1(monitorHost), quiet) ||
        !floorUnit.start(QString::fromLatin1(floorHost), quiet))
        return 1;
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.csv");
    QProcess influxd;
    QString writeUrl;
    QTemporaryDir influxDir;
    const bool withInflux = !QStandardPaths::findExecutable(QStringLiteral("influxd")).isEmpty() &&
                            startInflux(influxd, influxDir, &writeUrl);
    if (!withInflux)
        std::fprintf(stderr, "bench_monitor: no influxd, or it did not start; see %s\n",
                     qPrintable(influxDir.filePath("influxd.log")));

    // Each figure and its floor taken turn about, three rounds, medians: a machine whose speed drifts moves
    // both alike.
    constexpr int rounds = 3;
    QVector<double> fastRate, fastCpu, floorRate, floorCpu, pacedShare, floorShare, influxRate, influxCpu;
    QVector<double> stored, recorded;
    // The share of one core at 10 Hz: CPU per reading over the 100 ms between readings.
    const auto share = [](double usPerReading) { return usPerReading / 1e5 * 100.0; };
    for (int round = 0; round < rounds; ++round) {
        const MonitorRun fast = measureMonitor(0, 200, readings, file);
        const FloorRun floorFast = plainRoundTrips(readings, 0);
        const MonitorRun tenHertz = measureMonitor(100, 3, paced, file);
        const FloorRun floorTenHertz = plainRoundTrips(paced, 100);
        if (!fast.ok || !tenHertz.ok || floorFast.wallNs <= 0 || floorTenHertz.wallNs <= 0)
            return 1;
        fastRate << fast.perSecond;
        fastCpu << fast.cpuUsPerReading;
        floorRate << readings * 1e9 / floorFast.wallNs;
        floorCpu << floorFast.cpuNs / 1e3 / readings;
        pacedShare << share(tenHertz.cpuUsPerReading);
        floorShare << share(floorTenHertz.cpuNs / 1e3 / paced);
        if (withInflux) {
            const MonitorRun influx = measureMonitor(0, 200, readings, file, {"--influx-url", writeUrl});
            if (!influx.ok)
                return 1;
            influxRate << influx.perSecond;
            influxCpu << influx.cpuUsPerReading;
            // Every reading the file took must have reached the database by the time lumatrolctl ended; the
            // database is emptied for the next round.
            recorded << double(recordedReadings(file));
            stored << double(storedPoints(writeUrl));
            influxQuery(writeUrl, QStringLiteral("DROP MEASUREMENT lumatrol"));
        }
    }
    using Bench::median;
    Bench::printRow(QStringLiteral("monitor, readings per second"), median(fastRate), median(floorRate),
                    QStringLiteral("1/s"), QString(), true);
    Bench::printRow(QStringLiteral("monitor, CPU per reading"), median(fastCpu), median(floorCpu),
                    QStringLiteral("us"), QString(), true);
    Bench::printRow(QStringLiteral("monitor at 10 Hz, share of one core"), median(pacedShare),
                    median(floorShare), QStringLiteral("%"), QString(), true);
    if (withInflux) {
        Bench::printRow(QStringLiteral("monitor + InfluxDB, readings per s"), median(influxRate),
                        median(fastRate), QStringLiteral("1/s"), QString(), true);
        Bench::printRow(QStringLiteral("monitor + InfluxDB, CPU per reading"), median(influxCpu),
                        median(fastCpu), QStringLiteral("us"), QString(), true);
        double missing = 0, total = 0;
        for (int i = 0; i < stored.size(); ++i) {
            missing += recorded[i] - stored[i];
            total += recorded[i];
        }
        Bench::printRow(QStringLiteral("monitor + InfluxDB, points missing"), missing, total,
                        QStringLiteral("#"), QStringLiteral("none"), missing == 0);
        influxd.terminate();
        influxd.waitForFinished(15000);
    }
    Bench::printNote(
        QStringLiteral(
            "%1 readings back to back (--interval 0) and %2 at 10 Hz, CSV to a file, "
            "against lumatrol-sim over loopback TCP, medians of three rounds with the floor run in turn; "
            "floor: a plain C socket (blocking send and recv) doing the same Meas round trip in process; the "
            "InfluxDB rows take the run without it as floor; points missing: the file's readings InfluxDB "
            "does not hold, over all rounds, against all the file's")
            .arg(readings)
            .arg(paced));
    return 0;
}
