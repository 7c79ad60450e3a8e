// lumatrol-tango under load: the CPU time the scheduler charged all of the server's threads, per reading and
// as a share of one core at the panel's 10 Hz, with no client, 1 and 10 clients subscribed to change events,
// against a bare poller that asks a simulator for the same readings (bench_bare_poller: plain POSIX sockets,
// no Qt) over the same seconds; with no client also against a minimal PyTango server doing the same
// (minimal_tango_server.py) over the same, four times longer, window, and the wake-ups of their threads per
// reading; and the latency from a reading's arrival at the server (the time stamp of its event) to the
// event's arrival at a client. The servers and floors share one CPU, the simulators and clients do not.
//
//   bench_tango [WINDOW_S=8]
//   bench_tango --subscriber DEVICE    (one Tango client: change events of the three readouts until a line on
//                                      stdin; then their latencies on stdout)
//
// Peers: the server's simulator on 127.0.0.240, the server's ORB end point on 127.0.0.241:45460, the floor's
// simulator on 127.0.0.242, the PyTango server's simulator on 127.0.0.243 and its end point
// 127.0.0.241:45461. Every client is a process of its own, as clients on other computers would be.
#include "bench/benchpanel.h"
#include "bench/benchprocess.h"
#include "bench/benchsim.h"
#include "bench/benchutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

#include <tango/tango.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/time.h>
#include <vector>

namespace
{
const QString serverUnit = QStringLiteral("127.0.0.240");
const QString serverAddress = QStringLiteral("127.0.0.241");
const int serverPort = 45460;
const QString floorUnit = QStringLiteral("127.0.0.242");
const QString pyTangoUnit = QStringLiteral("127.0.0.243");
const int pyTangoPort = 45461;
const char deviceName[] = "bench/lumatrol/1";
const char *const readouts[] = {"OpticalLevel", "RFLevel", "Phase"};

// Microseconds from each event's time stamp (the reading's arrival at the server) to its arrival here.
class Latencies : public Tango::CallBack
{
public:
    void push_event(Tango::EventData *event) override
    {
        if (!counting || event->err || !event->attr_value)
            return;
        timeval now;
        gettimeofday(&now, nullptr);
        const Tango::TimeVal sent = event->attr_value->get_date();
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(double(now.tv_sec - sent.tv_sec) * 1e6 + double(now.tv_usec - sent.tv_usec));
    }

    // The first event of each subscription carries the value as it was, not a new reading.
    std::atomic<bool> counting{false};
    std::mutex mutex;
    std::vector<double> samples;
};

int runSubscriber(const char *device)
{
    try {
        Tango::DeviceProxy proxy(device);
        Latencies latencies;
        for (const char *readout : readouts)
            proxy.subscribe_event(readout, Tango::CHANGE_EVENT, &latencies);
        latencies.counting = true;
        std::fprintf(stderr, "subscribed\n");
        char line[16];
        std::fgets(line, sizeof line, stdin);
        latencies.counting = false;
        std::lock_guard<std::mutex> lock(latencies.mutex);
        for (const double us : latencies.samples)
            std::printf("%.1f\n", us);
        std::fflush(stdout);
        // cppTango 9.3's client can crash in unsubscribe_event without a database; the figures are out, so
        // the client just ends.
        std::_Exit(0);
    } catch (const Tango::DevFailed &failure) {
        Tango::Except::print_exception(failure);
        return 1;
    }
}

// Replies the simulator logged as sent: its readings so far.
qint64 readingsSent(const QString &logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return log.readAll().count("tcp TX Meas");
}

struct Load {
    double cpuPercent = 0;    // of one core
    double cpuPerReading = 0; // microseconds
    double wakeUpsPerReading = 0;
    QVector<double> latencies;
};

// A process polled by a simulator of its own, measured over a window.
struct Polling {
    qint64 pid;
    QString simLog;
};

// The server's and the floor's CPU time over the same window of seconds, each against the readings its
// simulator sent meanwhile.
Load measure(const Polling &server, const Polling &floor, int windowS, Load *floorLoad)
{
    const qint64 wallStart = Bench::monotonicNs();
    const qint64 cpuStart[] = {Bench::cpuNsOfAllThreads(server.pid), Bench::cpuNsOfAllThreads(floor.pid)};
    const qint64 wakeUpsStart[] = {Bench::wakeUpsOfAllThreads(server.pid),
                                   Bench::wakeUpsOfAllThreads(floor.pid)};
    const qint64 readingsStart[] = {readingsSent(server.simLog), readingsSent(floor.simLog)};
    Bench::waitUntil([] { return false; }, windowS * 1000);
    const double wallNs = double(Bench::monotonicNs() - wallStart);
    const auto loadOf = [&](const Polling &side, int i) {
        const double cpuNs = double(Bench::cpuNsOfAllThreads(side.pid) - cpuStart[i]);
        const qint64 readings = qMax<qint64>(1, readingsSent(side.simLog) - readingsStart[i]);
        Load load;
        load.cpuPercent = cpuNs / wallNs * 100.0;
        load.cpuPerReading = cpuNs / 1000.0 / double(readings);
        load.wakeUpsPerReading =
            double(Bench::wakeUpsOfAllThreads(side.pid) - wakeUpsStart[i]) / double(readings);
        return load;
    };
    *floorLoad = loadOf(floor, 1);
    return loadOf(server, 0);
}

// The server's load while `count` clients, each a process of its own, take its change events.
bool measureWithSubscribers(const Polling &server, const Polling &floor, int count, int windowS, Load *load,
                            Load *floorLoad)
{
    const QString device = QStringLiteral("tango://%1:%2/%3#dbase=no")
                               .arg(serverAddress)
                               .arg(serverPort)
                               .arg(QLatin1String(deviceName));
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<QProcess>();
        client->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--subscriber"), device});
        clients.push_back(std::move(client));
    }
    QByteArray said;
    const bool subscribed = Bench::waitUntil(
        [&] {
            int ready = 0;
            for (auto &client : clients) {
                const QByteArray text = client->readAllStandardError();
                said += text;
                ready += client->property("ready").toBool() || text.contains("subscribed");
                if (text.contains("subscribed"))
                    client->setProperty("ready", true);
            }
            return ready == count;
        },
        10000);
    if (!subscribed) {
        std::fprintf(stderr, "bench_tango: the clients did not subscribe: %s\n", said.constData());
        return false;
    }
    *load = measure(server, floor, windowS, floorLoad);
    for (auto &client : clients) {
        client->write("stop\n");
        client->closeWriteChannel();
    }
    for (auto &client : clients) {
        if (!client->waitForFinished(10000))
            return false;
        for (const QByteArray &line : client->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                load->latencies.append(line.toDouble());
    }
    return true;
}

// While it lives, the processes this thread starts run on one CPU only: the last this program may use.
class OneCpuForChildren
{
public:
    OneCpuForChildren()
    {
        if (sched_getaffinity(0, sizeof all, &all) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                pinned = sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
        }
    }
    ~OneCpuForChildren()
    {
        if (pinned)
            sched_setaffinity(0, sizeof all, &all);
    }
    OneCpuForChildren(const OneCpuForChildren &) = delete;
    OneCpuForChildren &operator=(const OneCpuForChildren &) = delete;

private:
    cpu_set_t all;
    bool pinned = false;
};

double percentile(QVector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[qMin(values.size() - 1, int(share * values.size()))];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && !std::strcmp(argv[1], "--subscriber"))
        return runSubscriber(argv[2]);
    QCoreApplication app(argc, argv);
    // Without a database, cppTango 9.3's clients lose a subscription after about 12 s (no heartbeat reaches
    // them) and crash when they subscribe again: every client's subscription stays shorter than that.
    const int windowS = qBound(2, app.arguments().value(1, QStringLiteral("8")).toInt(), 8);
    // With no client nothing limits the window, and a few hundred readings even out the odd slow wake-up.
    const int pyTangoWindowS = 4 * windowS;

    QTemporaryDir scratch;
    const QString serverLog = scratch.filePath(QStringLiteral("server-sim.log"));
    const QString floorLog = scratch.filePath(QStringLiteral("floor-sim.log"));
    QFile database(scratch.filePath(QStringLiteral("bench.db")));
    if (!database.open(QIODevice::WriteOnly) ||
        database.write(QStringLiteral("lumatrol-tango/bench/DEVICE/Lumatrol: \"%1\"\n%1->Address: %2\n")
                           .arg(QLatin1String(deviceName), serverUnit)
                           .toUtf8()) < 0)
        return 1;
    database.close();

    const QString pyTangoLog = scratch.filePath(QStringLiteral("pytango-sim.log"));
    Bench::SimProcess serverSim, floorSim, pyTangoSim;
    if (!serverSim.start(serverUnit, {QStringLiteral("--log"), serverLog}) ||
        !floorSim.start(floorUnit, {QStringLiteral("--log"), floorLog}))
        return 1;
    const bool withPyTangoSim = pyTangoSim.start(pyTangoUnit, {QStringLiteral("--log"), pyTangoLog});

    Bench::ServerProcess floor, server, pyTango;
    bool withPyTango = false;
    {
        // The servers compared share one CPU, so that each pays the same for a wake-up: on a virtual machine
        // that cost differs from one CPU to the next by more than the servers differ.
        const OneCpuForChildren oneCpu;
        if (!floor.start(QStringLiteral(LUMATROL_BARE_POLLER_PATH), {floorUnit}, "polling") ||
            !server.start(QStringLiteral(LUMATROL_TANGO_PATH),
                          {QStringLiteral("bench"), QStringLiteral("-file=%1").arg(database.fileName()),
                           QStringLiteral("-ORBendPoint"),
                           QStringLiteral("giop:tcp:%1:%2").arg(serverAddress).arg(serverPort)},
                          "ready"))
            return 1;
        // The PyTango floor: the unit's address through its environment, which it inherits from here.
        qputenv("BENCH_UNIT", pyTangoUnit.toLatin1());
        withPyTango = withPyTangoSim &&
                      pyTango.start(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(LUMATROL_MINIMAL_TANGO_SERVER), QStringLiteral("bench"),
                                     QStringLiteral("-nodb"), QStringLiteral("-dlist"),
                                     QStringLiteral("bench/minimal/1"), QStringLiteral("-ORBendPoint"),
                                     QStringLiteral("giop:tcp:%1:%2").arg(serverAddress).arg(pyTangoPort)},
                                    "polling");
    }
    Bench::waitUntil([] { return false; }, 1000); // the servers settle into their polls

    const Polling polled{server.pid(), serverLog}, floorPolled{floor.pid(), floorLog};
    for (const int clients : {0, 1, 10}) {
        Load load, bare;
        if (!measureWithSubscribers(polled, floorPolled, clients, windowS, &load, &bare))
            return 1;
        const QString who = clients == 0   ? QStringLiteral("no client")
                            : clients == 1 ? QStringLiteral("1 client")
                                           : QStringLiteral("%1 clients").arg(clients);
        Bench::printRow(QStringLiteral("server CPU at 10 Hz, %1").arg(who), load.cpuPercent, bare.cpuPercent,
                        QStringLiteral("%"), QString(), true);
        Bench::printRow(QStringLiteral("CPU per reading, %1").arg(who), load.cpuPerReading,
                        bare.cpuPerReading, QStringLiteral("us"), QString(), true);
        if (clients == 0) {
            Bench::printRow(QStringLiteral("wake-ups per reading, no client"), load.wakeUpsPerReading,
                            bare.wakeUpsPerReading, QString(), QString(), true);
        }
        if (clients == 0 && withPyTango) {
            Load alone, python;
            alone = measure(polled, Polling{pyTango.pid(), pyTangoLog}, pyTangoWindowS, &python);
            Bench::printRow(QStringLiteral("CPU per reading, vs. PyTango"), alone.cpuPerReading,
                            python.cpuPerReading, QStringLiteral("us"), QStringLiteral("<= 1.1 x floor"),
                            alone.cpuPerReading <= 1.1 * python.cpuPerReading);
            Bench::printRow(QStringLiteral("wake-ups per reading, vs. PyTango"), alone.wakeUpsPerReading,
                            python.wakeUpsPerReading, QString(), QString(), true);
        }
        if (clients > 0) {
            Bench::printRow(QStringLiteral("reading to event, %1 (median)").arg(who),
                            Bench::median(load.latencies) / 1000.0, 0, QStringLiteral("ms"), QString(), true);
            Bench::printRow(QStringLiteral("reading to event, %1 (p99)").arg(who),
                            percentile(load.latencies, 0.99) / 1000.0, 0, QStringLiteral("ms"), QString(),
                            true);
            Bench::printNote(QStringLiteral("%1 change events at the clients").arg(load.latencies.size()));
        }
    }
    Bench::printNote(
        QStringLiteral(
            "%1 s per figure (%2 s against PyTango); clients subscribed to the change events of the three "
            "readouts; the servers and floors on one CPU; CPU of all the server's threads; wake-ups: the "
            "times its threads were put on a CPU; "
            "floor: a bare C poller (no Qt) asking a simulator of its own for the same readings over the "
            "same seconds; vs. PyTango: a minimal PyTango server polling and pushing the same readouts, no "
            "client")
            .arg(windowS)
            .arg(pyTangoWindowS));
    return 0;
}
