// lumatrol-hub's --record and --influx-url: every reading that passes through the hub is recorded once, in
// the formats lumatrolctl's monitor writes, and the hub asks the unit for nothing more than its clients do.
#include "tests/hub/hubclient.h"
#include "tests/hub/hubprocess.h"
#include "tests/recording/influxprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/frames.h"
#include "tests/support/loopback.h"
#include "tests/support/stalledfifo.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace
{
const QString simAddress = Loopback::hubRecord[0];
const QString hubAddress = Loopback::hubRecord[1];
const QString influxAddress = Loopback::hubRecord[2];

// The optical readings the simulator sent, in volts as records write them, oldest first.
QStringList sentOptical(const SimProcess &sim)
{
    QStringList volts;
    for (const QString &line : sim.logLines(" TX Meas, "))
        volts.append(QString::number(line.section(", ", 2, 2).toInt() / 100.0));
    return volts;
}

QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Two clients polling Meas at 10 Hz, a little apart, until the simulator has answered `readings` of them (at
// most 20 s: a slow sanitizer build gets there later, not with fewer readings).
bool pollUntil(const SimProcess &sim, const QString &address, int readings)
{
    HubClient first, second;
    if (!first.connectTo(address) || !second.connectTo(address))
        return false;
    QTimer firstPoll, secondPoll;
    int firstPolls = 0, secondPolls = 0;
    QObject::connect(&firstPoll, &QTimer::timeout, [&] {
        first.send("Meas\r\n");
        ++firstPolls;
    });
    QObject::connect(&secondPoll, &QTimer::timeout, [&] {
        second.send("Meas\r\n");
        ++secondPolls;
    });
    firstPoll.start(100);
    QTimer::singleShot(37, &secondPoll, [&secondPoll] { secondPoll.start(100); });
    const bool answered = waitUntil([&] { return sentOptical(sim).size() >= readings; }, 20000);
    firstPoll.stop();
    secondPoll.stop();
    // Every poll answered: the hub has had every reading it will record.
    return answered && first.waitForFrames(firstPolls) && second.waitForFrames(secondPolls);
}
// A simulator and a hub that records to a file (readings.csv unless named) in a folder of its own.
struct RecordingHub {
    explicit RecordingHub(const QString &fileName = "readings.csv") : path(dir.filePath(fileName)) {}

    QTemporaryDir dir;
    const QString path;
    SimProcess sim{simAddress};
    HubProcess hub{hubAddress};

    bool start() { return sim.start() && hub.start({"--unit", simAddress, "--record", path}); }
};
} // namespace

class TestHubRecord : public QObject
{
    Q_OBJECT

private slots:
    void recordsEachReadingOnce_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("formatArguments");
        QTest::newRow("CSV") << "readings.csv" << QStringList{};
        QTest::newRow("JSON lines, by the file name") << "readings.jsonl" << QStringList{};
        QTest::newRow("JSON lines, by --format") << "readings.txt" << QStringList{"--format", "jsonl"};
    }

    void recordsEachReadingOnce()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, formatArguments);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        SimProcess sim(simAddress);
        QVERIFY(sim.start());
        HubProcess hub(hubAddress);
        QVERIFY(hub.start(QStringList{"--unit", simAddress, "--record", path} + formatArguments));

        // Nobody asks: once the hub has the settings it asks for itself, nothing is polled and nothing
        // recorded.
        QVERIFY(waitUntil([&] { return !sim.logLines("TX Status").isEmpty(); }));
        QVERIFY(sim.logLines("RX Meas").isEmpty());
        QCOMPARE(fileLines(path).size(), 0);

        QVERIFY(pollUntil(sim, hubAddress, 10));
        QCOMPARE(hub.stop(), 0);
        const QStringList sent = sentOptical(sim);

        QList<QByteArray> lines = fileLines(path);
        const bool csv = fileName.endsWith(".csv");
        if (csv)
            QCOMPARE(lines.takeFirst(), QByteArray("time,optical_v,rf_level_pct,phase_deg,status"));
        QStringList recorded;
        for (const QByteArray &line : lines) {
            if (csv) {
                recorded.append(QString::number(line.split(',').value(1).toDouble()));
                continue;
            }
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QCOMPARE(object.value("kind").toString(), QStringLiteral("reading"));
            QCOMPARE(object.value("unit").toString(), QStringLiteral("LUMA100 FW 1.2.3"));
            QCOMPARE(object.value("unit_name").toString(), simAddress + QStringLiteral(":2101"));
            recorded.append(QString::number(object.value("optical_v").toDouble()));
        }
        QCOMPARE(recorded, sent);
    }

    void recordsToInfluxDB()
    {
        if (!InfluxProcess::available())
            QSKIP("influxd is not installed (scripts/setup.sh installs the influxdb package)");
        InfluxProcess influx(influxAddress);
        QVERIFY(influx.start());
        QVERIFY(influx.createDatabase("lab"));
        SimProcess sim(simAddress);
        QVERIFY(sim.start());
        HubProcess hub(hubAddress);
        QVERIFY(hub.start({"--unit", simAddress, "--influx-url", influx.writeUrl("lab").toString(),
                           "--unit-name", "lab-1"}));

        QVERIFY(pollUntil(sim, hubAddress, 5));
        QCOMPARE(hub.stop(), 0); // hands the last batch over before it ends
        const int sent = sentOptical(sim).size();
        const QJsonArray count = influx.query("lab", "SELECT count(optical_v) FROM lumatrol");
        QCOMPARE(count.at(0).toArray().at(1).toInt(), sent);
        const QJsonArray names = influx.query("lab", "SHOW TAG VALUES FROM lumatrol WITH KEY = unit_name");
        QCOMPARE(names.size(), 1);
        QCOMPARE(names.at(0).toArray().at(1).toString(), QStringLiteral("lab-1"));
        QVERIFY(influx.stop());
    }

    // Log rotation: the file is moved away and the hub told with SIGHUP. It opens the path again and records
    // go on in a new file there; SIGHUP does not end it.
    void aHangUpOpensTheRecordFileAgain()
    {
        RecordingHub run;
        QVERIFY(run.start());
        const QString &path = run.path;
        SimProcess &sim = run.sim;
        HubProcess &hub = run.hub;
        QVERIFY(pollUntil(sim, hubAddress, 5));
        QVERIFY(QFile::rename(path, path + ".1"));
        hub.sendSignal(SIGHUP);
        QVERIFY(hub.waitForLog("record file " + path + " opened again"));
        QVERIFY(pollUntil(sim, hubAddress, 10));
        QCOMPARE(hub.stop(), 0);

        const QList<QByteArray> rotated = fileLines(path + ".1"), current = fileLines(path);
        for (const QList<QByteArray> &lines : {rotated, current}) {
            QVERIFY(lines.size() >= 2);
            QCOMPARE(lines.first(), QByteArray("time,optical_v,rf_level_pct,phase_deg,status"));
        }
        QCOMPARE(rotated.size() - 1 + current.size() - 1, sentOptical(sim).size());
    }

    // The record file reaches the file size limit part-way through a record: the hub takes the part back,
    // says why, and serves on.
    void aFullRecordFileKeepsWholeLinesAndTheHubServes()
    {
        RecordingHub run;
        run.hub.setFileSizeLimit(1);
        QVERIFY(run.start());
        const QString &path = run.path;
        HubProcess &hub = run.hub;
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        for (int i = 0; i < 40 && hub.logLines("cannot record to").isEmpty(); ++i)
            QVERIFY(client.ask("Meas").startsWith("Meas"));
        QVERIFY(hub.waitForLog("cannot record to " + path + ": File too large"));
        QVERIFY(client.ask("Meas").startsWith("Meas"));
        QCOMPARE(hub.stop(), 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.endsWith('\n'));
        const QList<QByteArray> lines = fileLines(path);
        QCOMPARE(lines.first(), QByteArray("time,optical_v,rf_level_pct,phase_deg,status"));
        for (const QByteArray &line : lines.mid(1))
            QVERIFY2(line.count(',') == 4 && line.startsWith("20"), line.constData());
    }

    // A FIFO as the record file, its reader opened and reading nothing: once its pipe is full the hub goes on
    // serving every client, old and new, and the records wait for the reader. At SIGTERM the reader gets
    // the catch-up time; one that reads again gets every reading, one that never does ends no later than
    // that, with the records it never took counted in one log line. Either way it holds whole lines only.
    void aStalledFifoReaderHoldsUpNoClient_data()
    {
        QTest::addColumn<bool>("readsAtTheStop");
        QTest::newRow("the reader reads again at the stop") << true;
        QTest::newRow("the reader never reads") << false;
    }

    void aStalledFifoReaderHoldsUpNoClient()
    {
        QFETCH(bool, readsAtTheStop);
        RecordingHub run("readings.jsonl");
        StalledFifo fifo(run.path); // before the hub opens it
        QVERIFY(fifo.isOpen());
        const int nearlyFull = StalledFifo::capacity - 200;
        QVERIFY(run.start());
        HubProcess &hub = run.hub;
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        for (int i = 0; i < 200 && fifo.waiting() < nearlyFull; ++i)
            QVERIFY(client.ask("Meas").startsWith("Meas"));
        QVERIFY(fifo.waiting() >= nearlyFull);
        for (int i = 0; i < 5; ++i)
            QVERIFY(client.ask("Meas").startsWith("Meas"));
        HubClient newcomer;
        QVERIFY(newcomer.connectTo(hubAddress));
        QCOMPARE(newcomer.ask("?"), Example::identity);

        hub.sendSignal(SIGTERM);
        QVERIFY(waitUntil(
            [&] {
                if (readsAtTheStop)
                    fifo.readAll();
                return !hub.isRunning();
            },
            8000));
        QCOMPARE(hub.stop(), 0);
        fifo.readAll();
        const QByteArray &got = fifo.received();

        const QStringList dropped =
            hub.logLines("record file " + run.path + ": its reader did not keep up; ");
        QVERIFY(got.endsWith('\n'));
        const QList<QByteArray> lines = got.split('\n').mid(0, got.count('\n'));
        for (const QByteArray &line : lines)
            QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
        const int sent = sentOptical(run.sim).size();
        if (readsAtTheStop) {
            QCOMPARE(lines.size(), sent);
            QCOMPARE(dropped.size(), 0);
        } else {
            QCOMPARE(dropped.size(), 1);
            QVERIFY2(
                dropped.first().endsWith(QStringLiteral("; %1 records dropped").arg(sent - lines.size())),
                qPrintable(dropped.first()));
        }
    }

    // The unit loses its lock for real while a client polls through the hub: the hub logs the alarm's start
    // and end with the values, and keeps both beside the readings.
    void alarmsAreLoggedAndRecorded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readings.jsonl");
        SimProcess sim(simAddress);
        QVERIFY(sim.start());
        HubProcess hub(hubAddress);
        QVERIFY(hub.start({"--unit", simAddress, "--record", path, "--alarm-delay", "0.5"}));
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] { client.send("Meas\r\n"); });
        poll.start(100);
        // A unit just started needs a moment to reach its set point (2.50 V): until the readings are near it.
        QVERIFY(waitUntil(
            [&] {
                const QStringList sent = sentOptical(sim);
                return sent.size() >= 5 && std::all_of(sent.end() - 5, sent.end(), [](const QString &volts) {
                           return qAbs(volts.toDouble() - 2.5) < 0.08;
                       });
            },
            20000));
        const int alarmsBefore = hub.logLines("alarm").size();

        ::kill(pid_t(sim.pid()), SIGUSR1);
        QVERIFY(hub.waitForLog("alarm: out of lock: optical ", 1, 15000));
        ::kill(pid_t(sim.pid()), SIGUSR2);
        QVERIFY(hub.waitForLog("alarm over: back in lock: optical ", 1, 15000));
        poll.stop();
        QCOMPARE(hub.stop(), 0);
        QVERIFY(hub.logLines("alarm").size() > alarmsBefore);

        QStringList kept;
        for (const QByteArray &line : fileLines(path)) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.contains("alarm") && object.value("alarm") == QLatin1String("out of lock"))
                kept.append(object.value("active").toBool() ? QStringLiteral("start")
                                                            : QStringLiteral("end"));
        }
        QCOMPARE(kept, (QStringList{"start", "end"}));
    }

    void badRecordOptionsStopTheHub_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unwritable file")
            << QStringList{"--record", "/nonexistent/dir/readings.csv"} << 1 << "cannot record to";
        QTest::newRow("format without a file")
            << QStringList{"--format", "csv"} << 2 << "--format applies to";
        QTest::newRow("unknown format")
            << QStringList{"--record", "r.txt", "--format", "xml"} << 2 << "csv, jsonl or influx";
        QTest::newRow("not a write URL")
            << QStringList{"--influx-url", "http://127.0.0.1:8086/query"} << 2 << "--influx-url";
        // Waiting for a reader would hold the hub where no signal ends it, its clients accepted and unserved.
        const QString fifo = fifoDir.filePath("fifo.csv");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QTest::newRow("a FIFO that no program reads")
            << QStringList{"--record", fifo} << 1 << "no program reads this FIFO";
    }

    void badRecordOptionsStopTheHub()
    {
        QFETCH(QStringList, arguments);
        QProcess hub;
        hub.start(HubProcess::binary(),
                  QStringList{"--unit", simAddress, "--listen", hubAddress} + arguments);
        QVERIFY(hub.waitForFinished(10000));
        QTEST(hub.exitCode(), "status");
        QFETCH(QString, message);
        const QString said = QString::fromUtf8(hub.readAllStandardError());
        QVERIFY2(said.contains(message), qPrintable(said));
    }

private:
    QTemporaryDir fifoDir;
};

QTEST_GUILESS_MAIN(TestHubRecord)
#include "tst_hubrecord.moc"
