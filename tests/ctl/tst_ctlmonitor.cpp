#include "tests/ctl/ctlprocess.h"
#include "tests/recording/influxprocess.h"
#include "tests/sim/simprocess.h"

#include "tests/support/loopback.h"
#include "tests/support/stalledfifo.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace
{

const QString header = QStringLiteral("time,optical_v,rf_level_pct,phase_deg,status");
const QString timePattern = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
const QRegularExpression csvRecord("^" + timePattern + ",\\d\\.\\d\\d,\\d+,\\d+,0$");
const QRegularExpression
    jsonRecord("^\\{\"firmware\":\"1\\.2\\.3\",\"kind\":\"reading\",\"model\":\"LUMA100\","
               "\"optical_v\":[0-9.]+,\"phase_deg\":\\d+,\"rf_level_pct\":\\d+,"
               "\"status\":\"0\",\"status_code\":0,\"time\":\"" +
               timePattern +
               "\",\"unit\":\"LUMA100 FW 1.2.3\",\"unit_name\":\"127\\.0\\.0\\.\\d+:2101\"\\}$");
const QRegularExpression
    influxRecord("^lumatrol,model=LUMA100,unit_name=127\\.0\\.0\\.\\d+:2101 "
                 "optical_v=\\d\\.\\d\\d,rf_level_pct=\\d+i,phase_deg=\\d+i,status=\"0\","
                 "status_code=0i,firmware=\"1\\.2\\.3\",identity=\"LUMA100 FW 1\\.2\\.3\" "
                 "\\d{19}$");

// A file that is missing or cannot be opened reads as empty, so the waiting loops below can call
// this before the monitor has created its file: they simply count no newlines yet.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's lines, after checking that it ends with a whole line.
QStringList wholeLines(const QByteArray &bytes)
{
    // A cut end gives one marker line in place of the real ones. It equals no header and matches
    // no record pattern, so the caller's own checks fail and show the reason.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        return {QStringLiteral("<a cut line at the end>")};
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty string after the last newline, which is
    // dropped here. Empty input gives one empty string and so ends as an empty list.
    lines.removeLast();
    return lines;
}

// An empty list passes, so callers have to make sure in some other way that there were records at
// all.
bool allMatch(const QStringList &lines, const QRegularExpression &pattern)
{
    for (const QString &line : lines) {
        if (!pattern.match(line).hasMatch()) {
            // The caller's QVERIFY reports only that the result was false, so the offending line
            // is logged here.
            qWarning("not a record: %s", qPrintable(line));
            return false;
        }
    }
    return true;
}

} // namespace

// monitor against the real simulator: records in each format, to a file, appended, or to standard output;
// how it ends; and readings written to Debian's real InfluxDB, also while the database goes away.
class TestCtlMonitor : public QObject
{
    Q_OBJECT

private slots:
    // If a check fails here, Qt Test runs none of the test functions. The simulator offers both
    // links to the same unit, TCP and a pseudo-terminal, and the options in tcp select the first.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(sim.start({"--pty", sim.path("pty")}), qPrintable(sim.stderrText()));
        tcp = QStringList{"--host", Loopback::ctlMonitor[0]};
    }

    // An exit status of 0 also shows that the shared simulator was still able to stop in good
    // order after all the tests.
    void cleanupTestCase() { QCOMPARE(sim.stop(), 0); }

    void csvAppendedKeepsOneHeader()
    {
        const QString path = dir.filePath("run.csv");
        CtlResult result =
            runCtl(tcp + QStringList{"monitor", "--interval", "0", "--count", "5", "--output", path});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out + result.err, QString());
        QStringList lines = wholeLines(contents(path));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), header);
        QVERIFY(allMatch(lines.mid(1), csvRecord));

        // The second run reaches the unit over the other link and writes to the same path. The
        // file had 1 header and 5 records, 6 lines; 3 more records make 9, and a repeated header
        // would make 10.
        result = runCtl(QStringList{"--serial", sim.path("pty"), "monitor", "--interval", "10", "--count",
                                    "3", "--output", path});
        QCOMPARE(result.exitCode, 0);
        lines = wholeLines(contents(path));
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.count(header), 1);
        QVERIFY(allMatch(lines.mid(1), csvRecord));
        // The unit was asked who it is first, then polled once per record.
        QVERIFY(sim.logLines("tcp RX ").first().endsWith("RX ?"));
        // The log goes back to the start of the simulator, so this count holds only while no
        // earlier test polls the shared unit over TCP. The 3 polls of the second run came over the
        // serial link and are not among the 5.
        QCOMPARE(sim.logLines("tcp RX Meas").size(), 5);
    }

    void formats_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QRegularExpression>("record");

        QTest::newRow("JSON lines by name") << QStringList{"--format", "jsonl"} << "run.log" << jsonRecord;
        // With no --format given, the ending of the file name has to select the format.
        QTest::newRow("JSON lines by file name") << QStringList{} << "run.jsonl" << jsonRecord;
        QTest::newRow("line protocol") << QStringList{"--format", "influx"} << "run.lp" << influxRecord;
        // An empty file name stands for standard output in formats(), which then passes no
        // --output.
        QTest::newRow("CSV to standard output") << QStringList{} << "" << csvRecord;
        QTest::newRow("JSON lines to standard output")
            << QStringList{"--format", "jsonl"} << "" << jsonRecord;
    }

    void formats()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, file);
        QFETCH(QRegularExpression, record);
        const QString path = file.isEmpty() ? QString() : dir.filePath(file);
        const QStringList output = path.isEmpty() ? QStringList() : QStringList{"--output", path};
        const CtlResult result =
            runCtl(tcp + QStringList{"monitor", "--interval", "0", "--count", "4"} + options + output);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());
        QStringList lines = wholeLines(path.isEmpty() ? result.out.toUtf8() : contents(path));
        // Only CSV starts with a header. Taking it off leaves 4 lines to expect in every format,
        // one per record asked for with --count.
        if (record == csvRecord)
            QCOMPARE(lines.takeFirst(), header);
        QCOMPARE(lines.size(), 4);
        QVERIFY(allMatch(lines, record));
    }

    void durationEndsIt()
    {
        const CtlResult result =
            runCtl(tcp + QStringList{"monitor", "--duration", "0.5", "--interval", "50"});
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = wholeLines(result.out.toUtf8());
        // The header and one record are enough, because the number of polls that fit into the
        // duration depends on how fast the machine is.
        QVERIFY2(lines.size() >= 2, qPrintable(result.out));
        QVERIFY(allMatch(lines.mid(1), csvRecord));
    }

    void aSignalEndsItBetweenRecords_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl-C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP, the terminal gone") << SIGHUP;
    }

    void aSignalEndsItBetweenRecords()
    {
        QFETCH(int, signalNumber);
        // The monitor appends to an existing file, so each signal needs a file of its own. With a
        // shared one, the 50 lines awaited below would already be there from the row before.
        const QString path = dir.filePath(QStringLiteral("signal-%1.csv").arg(signalNumber));
        CtlProcess ctl;
        ctl.start(tcp + QStringList{"monitor", "--interval", "0", "--output", path});
        // Fifty newlines are the header and 49 records. No --count is given, so the monitor is
        // still writing when the signal arrives.
        QVERIFY(waitUntil([&] { return contents(path).count('\n') >= 50; }, 10000));
        ctl.sendSignal(signalNumber);
        QVERIFY(ctl.waitForFinished());
        QCOMPARE(ctl.exitCode(), 0);
        QCOMPARE(ctl.err(), QString());
        const QStringList lines = wholeLines(contents(path));
        QCOMPARE(lines.first(), header);
        QVERIFY(allMatch(lines.mid(1), csvRecord));
    }

    // A reader that opened its end and reads nothing: a stop signal still ends the monitor, and the reader
    // is left whole lines. Standard output waits for its reader as any filter's does, so the signal ends a
    // wait in write(2) and the monitor ends as a signal ends it; a FIFO given with --output never holds the
    // monitor up: its reader gets --timeout ms to take what waits, and the records it never took are
    // counted (exit 7).
    void aReaderThatDoesNotReadHoldsNoSignalBack_data()
    {
        QTest::addColumn<bool>("standardOutput");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("standard output, Ctrl-C") << true << SIGINT;
        QTest::newRow("standard output, SIGTERM") << true << SIGTERM;
        QTest::newRow("standard output, SIGHUP") << true << SIGHUP;
        QTest::newRow("a FIFO as --output, SIGTERM") << false << SIGTERM;
    }

    void aReaderThatDoesNotReadHoldsNoSignalBack()
    {
        QFETCH(bool, standardOutput);
        QFETCH(int, signalNumber);
        // Both values are needed in the name, since SIGTERM occurs with standard output and with
        // --output. The bool is written as 1 or 0.
        const QString path =
            dir.filePath(QStringLiteral("stalled-%1-%2.csv").arg(standardOutput).arg(signalNumber));
        StalledFifo fifo(path);
        QVERIFY(fifo.isOpen());

        CtlProcess ctl;
        QStringList arguments = tcp + QStringList{"--timeout", "500", "monitor", "--interval", "0"};
        if (standardOutput)
            ctl.setOutputFile(path);
        else
            arguments += QStringList{"--output", path};
        ctl.start(arguments);
        // The FIFO need not fill to its last byte: the space left may be too small for another
        // write, so anything less than 200 bytes free counts as full.
        QVERIFY(waitUntil([&] { return fifo.waiting() > StalledFifo::capacity - 200; }, 10000));
        QTest::qWait(200); // the monitor is well into its wait, or its dropping, by now
        ctl.sendSignal(signalNumber);
        // The FIFO must stay unread until this wait is over, because reading would make room and
        // hide a monitor that hangs. The 5000 ms leave ample time for the 500 ms that --timeout
        // grants the reader.
        const bool ended = ctl.waitForFinished(5000);

        // Drained before the check below, and only now that the result of the wait is fixed.
        fifo.readAll();
        QVERIFY2(ended, "the monitor did not end on the signal");
        const QStringList lines = wholeLines(fifo.received());
        QCOMPARE(lines.first(), header);
        QVERIFY(allMatch(lines.mid(1), csvRecord));
        if (standardOutput) {
            QCOMPARE(ctl.exitCode(), 0);
            QCOMPARE(ctl.err(), QString());
        } else {
            QCOMPARE(ctl.exitCode(), 7);
            // The path is escaped because its dots would otherwise match any character. The number
            // of dropped records depends on timing, so any number is accepted.
            QVERIFY2(QRegularExpression("^lumatrolctl: " + QRegularExpression::escape(path) +
                                        ": its reader did not keep up; \\d+ records dropped\n$")
                         .match(ctl.err())
                         .hasMatch(),
                     qPrintable(ctl.err()));
        }
    }

    // lumatrolctl monitor | head -n 3: the reader leaves, and monitor ends without a word.
    void aReaderThatLeavesEndsItQuietly()
    {
        QProcess shell;
        // PIPESTATUS[0] is the exit status of lumatrolctl, where $? would give that of head; it is
        // a bash feature, hence bash and not sh. The status goes to stderr to keep it apart from
        // the records, and the exact comparison below leaves no room for a message from the
        // monitor.
        shell.start("bash", {"-c", QStringLiteral("'%1' --host %2 monitor --interval 0 | head -n 3; "
                                                  "echo \"exit status ${PIPESTATUS[0]}\" >&2")
                                       .arg(CtlProcess::binary(), Loopback::ctlMonitor[0])});
        QVERIFY(shell.waitForFinished(20000));
        const QStringList lines = wholeLines(shell.readAllStandardOutput());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first(), header);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), QString("exit status 0\n"));
    }

    void aDroppedLinkEndsItWithTheRecordsKept()
    {
        // A simulator of its own, because the shared one has to go on answering the other tests.
        SimProcess dropping(Loopback::ctlMonitor[1]);
        // "?" and five polls are answered, then the connection is closed.
        QVERIFY2(dropping.start({"--drop-after", "6"}), qPrintable(dropping.stderrText()));
        const QString path = dir.filePath("dropped.jsonl");
        const CtlResult result =
            runCtl({"--host", Loopback::ctlMonitor[1], "monitor", "--interval", "0", "--output", path});
        QCOMPARE(result.exitCode, 4);
        QVERIFY2(result.err == QString("lumatrolctl: link to %1:2101 lost: the unit closed the connection\n")
                                   .arg(Loopback::ctlMonitor[1]),
                 qPrintable(result.err));
        const QStringList lines = wholeLines(contents(path));
        // Six answers less the one to "?" leave five records, and JSON lines have no header to add
        // to them.
        QCOMPARE(lines.size(), 5);
        QVERIFY(allMatch(lines, jsonRecord));
    }

    // A record file that refuses writes: monitor stops with exit 7 and names the cause, and the file holds
    // whole records only; a FIFO that no program reads is refused at once rather than waited on.
    void aRecordFileThatFailsKeepsWholeLines_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "/dev/full"
                                     << "No space left on device";
        QTest::newRow("the file size limit, reached part-way through a record") << "limited.csv"
                                                                                << "File too large";
        QTest::newRow("a FIFO that no program reads") << "fifo.csv"
                                                      << "no program reads this FIFO; start its reader first";
    }

    void aRecordFileThatFailsKeepsWholeLines()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        const QString path = target.startsWith('/') ? target : dir.filePath(target);
        CtlProcess ctl;
        if (target.startsWith("limited"))
            ctl.setFileSizeLimit(4);
        // The FIFO has to exist before the monitor starts, or the path would name no FIFO. No
        // reader is opened on it here.
        if (target.startsWith("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        ctl.start(tcp + QStringList{"monitor", "--interval", "0", "--output", path});
        QVERIFY(ctl.waitForFinished());
        QCOMPARE(ctl.exitCode(), 7);
        QCOMPARE(ctl.err(), QStringLiteral("lumatrolctl: cannot record to %1: %2\n").arg(path, reason));
        // Only the plain file can be read back: /dev/full yields zero bytes without end, and
        // opening a FIFO for reading blocks while it has no writer.
        if (target.startsWith("limited")) {
            const QByteArray bytes = contents(path);
            // The limit of 4 corresponds to 4096 bytes. A size within 100 bytes of it shows that
            // the limit was really reached, and wholeLines then shows that no part of the record
            // that did not fit was left behind.
            QVERIFY2(bytes.size() > 4096 - 100 && bytes.size() <= 4096,
                     qPrintable(QString::number(bytes.size())));
            const QStringList lines = wholeLines(bytes);
            QCOMPARE(lines.first(), header);
            QVERIFY(allMatch(lines.mid(1), csvRecord));
        }
    }

    // A device as the record file: Qt's warnings about it (it cannot seek) never reach stderr.
    void aDeviceAsTheRecordFileSaysNothingForeign()
    {
        const CtlResult result =
            runCtl(tcp + QStringList{"monitor", "--count", "2", "--output", "/dev/null"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());
    }

    // A hang-up ends a monitor as SIGTERM does, and the database gets every point the file has.
    void aHangUpDeliversWhatItHolds()
    {
        if (!InfluxProcess::available())
            QSKIP("influxd is not installed (scripts/setup.sh installs the influxdb package)");
        InfluxProcess influx(Loopback::ctlMonitor[2]);
        QVERIFY2(influx.start(), qPrintable(influx.logText()));
        QVERIFY(influx.createDatabase("hangup"));
        const QString path = dir.filePath("hangup.csv");
        CtlProcess ctl;
        ctl.start(tcp + QStringList{"monitor", "--interval", "10", "--output", path, "--influx-url",
                                    influx.writeUrl("hangup").toString()});
        // The signal is sent only after the header and at least 29 records are in the file, so
        // there are points to deliver.
        QVERIFY(waitUntil([&] { return contents(path).count('\n') >= 30; }, 10000));
        ctl.sendSignal(SIGHUP);
        QVERIFY(ctl.waitForFinished());
        QCOMPARE(ctl.exitCode(), 0);
        QCOMPARE(ctl.err(), QString());
        // The header line is not a reading, so it is taken off before the comparison with the
        // database.
        const int records = wholeLines(contents(path)).size() - 1;
        // The query gives one row that holds a time and then the count, so the count is at index
        // 1.
        QCOMPARE(
            influx.query("hangup", "SELECT count(optical_v) FROM lumatrol").at(0).toArray().at(1).toInt(),
            records);
        QVERIFY(influx.stop());
    }

    void aFileThatCannotBeWrittenStopsItAtOnce()
    {
        // The count is taken before and after the run. If it stays the same, the monitor found the
        // file unusable before it connected to the unit.
        const int connections = sim.logLines("client connected").size();
        const QString path = dir.filePath("missing/run.csv");
        const CtlResult result = runCtl(tcp + QStringList{"monitor", "--count", "1", "--output", path});
        QCOMPARE(result.exitCode, 7);
        QVERIFY2(result.err.startsWith("lumatrolctl: cannot record to " + path + ": ") &&
                     result.err.count('\n') == 1,
                 qPrintable(result.err));
        QCOMPARE(sim.logLines("client connected").size(), connections);
    }

    void readingsReachInfluxDb()
    {
        if (!InfluxProcess::available())
            QSKIP("influxd is not installed (scripts/setup.sh installs the influxdb package)");
        InfluxProcess influx(Loopback::ctlMonitor[2]);
        QVERIFY2(influx.start(), qPrintable(influx.logText()));
        QVERIFY(influx.createDatabase("lab"));
        const QString path = dir.filePath("influx.csv");
        const CtlResult result = runCtl(
            tcp + QStringList{"monitor", "--interval", "0", "--count", "20", "--output", path, "--influx-url",
                              influx.writeUrl("lab").toString(), "--unit-name", "lab-1"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());

        // The database holds exactly the file's readings, tagged with the unit's name and model.
        const QStringList lines = wholeLines(contents(path)).mid(1);
        QCOMPARE(lines.size(), 20);
        const QJsonArray rows =
            influx.query("lab", "SELECT time, optical_v, rf_level_pct, phase_deg, status FROM "
                                "lumatrol WHERE unit_name = 'lab-1' AND model = 'LUMA100' ORDER BY time");
        QCOMPARE(rows.size(), 20);
        for (int i = 0; i < 20; ++i) {
            const QStringList fields = lines.at(i).split(',');
            const QJsonArray row = rows.at(i).toArray();
            QCOMPARE(qint64(row.at(0).toDouble()),
                     QDateTime::fromString(fields.at(0), Qt::ISODateWithMs).toMSecsSinceEpoch());
            QCOMPARE(row.at(1).toDouble(), fields.at(1).toDouble());
            QCOMPARE(row.at(2).toInt(), fields.at(2).toInt());
            QCOMPARE(row.at(3).toInt(), fields.at(3).toInt());
            QCOMPARE(row.at(4).toString(), fields.at(4));
        }
        QVERIFY(influx.stop());
    }

    void aStoppedDatabaseLosesNothingFromTheFile()
    {
        if (!InfluxProcess::available())
            QSKIP("influxd is not installed (scripts/setup.sh installs the influxdb package)");
        InfluxProcess influx(Loopback::ctlMonitor[3]);
        QVERIFY2(influx.start(), qPrintable(influx.logText()));
        QVERIFY(influx.createDatabase("lab"));
        const QString path = dir.filePath("outage.csv");
        CtlProcess ctl;
        ctl.start(tcp + QStringList{"--timeout", "1000", "monitor", "--interval", "20", "--output", path,
                                    "--influx-url", influx.writeUrl("lab").toString()});
        // An empty result counts as 0: QJsonArray gives an undefined value for an index past its
        // end, and that turns into an empty array and then into 0.
        const auto stored = [&] {
            return influx.query("lab", "SELECT count(optical_v) FROM lumatrol").at(0).toArray().at(1).toInt();
        };
        // At least one point has to be stored before the database stops, so that the run covers
        // both delivery and outage.
        QVERIFY(waitUntil([&] { return stored() > 0; }, 10000));

        QVERIFY(influx.stop());
        // Counted after the database has stopped, so the 20 further records awaited next are all
        // taken during the outage. This is why at least 20 points must be reported as not
        // delivered.
        const int recordsAtStop = contents(path).count('\n') - 1;
        QVERIFY(waitUntil([&] { return contents(path).count('\n') - 1 >= recordsAtStop + 20; }, 10000));
        ctl.sendSignal(SIGINT);
        QVERIFY(ctl.waitForFinished());

        const QStringList lines = wholeLines(contents(path));
        QCOMPARE(lines.first(), header);
        QVERIFY(allMatch(lines.mid(1), csvRecord));
        const int records = lines.size() - 1;

        // Told once that the database went away, and at the end how many points it missed.
        QCOMPARE(ctl.exitCode(), 8);
        QCOMPARE(ctl.err().count("is away"), 1);
        // Anchored only at its end, because the notice that the database is away comes before it
        // on stderr.
        const QRegularExpression summary(
            "(\\d+) points not delivered, (\\d+) written \\(last error: .+\\); " +
            QRegularExpression::escape(path) + " has every reading\n$");
        const QRegularExpressionMatch match = summary.match(ctl.err());
        QVERIFY2(match.hasMatch(), qPrintable(ctl.err()));
        QVERIFY(match.captured(1).toInt() >= 20);
        // Each record has to be counted once, as delivered or as not. With 60 records in the file
        // and 22 points not delivered, the message must say 38 written.
        QCOMPARE(match.captured(1).toInt() + match.captured(2).toInt(), records);

        // A batch the database stored as it went down may have had no answer, so it counts as not delivered.
        QVERIFY(influx.start());
        // With 38 of 60 points reported as written, any stored count from 38 to 60 passes.
        QVERIFY2(stored() >= match.captured(2).toInt() && stored() <= records, qPrintable(ctl.err()));
    }

private:
    // The files of all tests share this directory and the monitor appends, so a new test needs a
    // file name that no other test uses.
    QTemporaryDir dir;
    SimProcess sim{Loopback::ctlMonitor[0]};
    // Filled in initTestCase. Tests put it before the word monitor, and the options of that
    // command after it.
    QStringList tcp;
};

QTEST_GUILESS_MAIN(TestCtlMonitor)
#include "tst_ctlmonitor.moc"
