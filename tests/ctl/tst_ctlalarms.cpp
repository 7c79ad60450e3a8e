#include "tests/ctl/ctlprocess.h"
#include "tests/sim/simprocess.h"

#include "tests/support/fakeunit.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <utility>

namespace
{

QList<QJsonObject> alarmRecords(const QString &path)
{
    QList<QJsonObject> alarms;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return alarms;
    // The piece after the last newline is empty and a half-written line does not parse. Both
    // become an empty object without the "alarm" key and are skipped, so the file can be read
    // while monitor is still appending to it.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.contains(QLatin1String("alarm")))
            alarms.append(record);
    }
    return alarms;
}

// Keeps starts and ends alike, in file order, so the first record is the start and the second the
// end. Alarms of other kinds do not disturb that count.
QList<QJsonObject> lockAlarms(const QString &path)
{
    QList<QJsonObject> lock;
    for (const QJsonObject &alarm : alarmRecords(path)) {
        if (alarm.value("alarm").toString() == QLatin1String("out of lock"))
            lock.append(alarm);
    }
    return lock;
}

} // namespace

// The alarms of lumatrolctl against the real simulator, whose lock is lost and regained by signal: check's
// one line and exit status for a monitoring system, and monitor --alarms's starts and ends.
class TestCtlAlarms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(sim.start(), qPrintable(sim.stderrText()));
        tcp = QStringList{"--host", sim.address()};
    }

    void cleanupTestCase() { QCOMPARE(sim.stop(), 0); }

    // Back in lock, and settled: a check judges every reading of its window, one still on its way back too.
    void init()
    {
        ::kill(pid_t(sim.pid()), SIGUSR2);
        if (!std::exchange(lockLost, false))
            return;
        // Several readings in a row: the level passes its set point on the way back, and may swing past it.
        int inARow = 0;
        QVERIFY(waitUntil(
            [&] {
                inARow = offLockBy() < 0.03 ? inARow + 1 : 0;
                return inARow >= 5;
            },
            20000));
    }

    void checkAnswersAsAMonitoringPlugin_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("loseLock");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");

        // The deviation's thresholds are -w's and -c's, -w's the band without either; a status other than 0
        // is a warning.
        const QString figures = " \\| optical=\\d\\.\\d\\dV;;;0;5 set_point=\\d\\.\\d\\dV;;;0;5 "
                                "deviation=\\d\\.\\d\\dV;%2;%3;0; rf_level=\\d+%;;;0;100 phase=\\d+;;;0;180 "
                                "status_ok=%1;1:;;0;1\n$";
        const QString bandFigures = figures.arg("%1", "0\\.10", "");
        QTest::newRow("in lock") << QStringList{"check", "--alarm-delay", "0.3"} << false << 0
                                 << "^LUMATROL OK - optical \\d\\.\\d\\d V at its set point \\d\\.\\d\\d V, "
                                    "LUMA100 FW 1\\.2\\.3" +
                                        bandFigures.arg(1);
        QTest::newRow("plugin options, thresholds met")
            << QStringList{"-t", "5", "check", "-w", "0.05", "-c", "~:0.2"} << false << 0
            << "^LUMATROL OK - optical [^|]*" + figures.arg("1", "0\\.05", "~:0\\.2");
        QTest::newRow("critical range that the deviation is in")
            << QStringList{"check", "--critical", "@0:1"} << false << 2
            << "^LUMATROL CRITICAL - deviation \\d\\.\\d\\d V outside the critical range @0:1, LUMA100[^|]*" +
                   figures.arg("1", "", "@0:1");
        QTest::newRow("warning range that the deviation is in")
            << QStringList{"check", "-w", "@0:1", "-c", "2"} << false << 1
            << "^LUMATROL WARNING - deviation \\d\\.\\d\\d V outside the warning range @0:1, LUMA100[^|]*" +
                   figures.arg("1", "@0:1", "2");
        QTest::newRow("band narrower than the default hysteresis")
            << QStringList{"check", "--alarm-band", "0.03"} << false << 0
            << "^LUMATROL OK - [^|]*" + figures.arg("1", "0\\.03", "");
        QTest::newRow("range with its start above its end")
            << QStringList{"check", "-c", "1:0"} << false << 3 << "^$";
        QTest::newRow("-t and --timeout both")
            << QStringList{"-t", "1", "--timeout", "900", "check"} << false << 3 << "^$";
        QTest::newRow("nothing there") << QStringList{"--host", Loopback::ctlAlarms[1], "check"} << false << 2
                                       << "^LUMATROL CRITICAL - [^|]*refused[^|]*\n$";
        QTest::newRow("usage error") << QStringList{"check", "--alarm-band", "9"} << false << 3 << "^$";
        QTest::newRow("option of another command")
            << QStringList{"check", "--count", "3"} << false << 3 << "^$";
        // Last: the unit takes a while to settle back in lock, and a check judges every reading of its
        // window.
        QTest::newRow("lost lock") << QStringList{"check", "--alarm-delay", "0.3"} << true << 2
                                   << "^LUMATROL CRITICAL - out of lock: optical \\d\\.\\d\\d V, set point "
                                      "\\d\\.\\d\\d V \\(more than "
                                      "0\\.10 V off for [0-9.]+ s\\)[^|]*"
                                      "LUMA100 FW 1\\.2\\.3" +
                                          bandFigures.arg("[01]");
    }

    void checkAnswersAsAMonitoringPlugin()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, loseLock);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        if (loseLock) {
            makeTheSimulatorLoseLock();
            // The optical level falls within the simulator's loop time, longer on a busy machine: until it
            // is out of the band, there is no lock lost to check.
            QVERIFY(waitUntil([&] { return offLockBy() > 0.2; }, 20000));
        }
        // -H as monitoring plugins take it, --host as scripts do.
        const QStringList place = arguments.contains("--host") ? QStringList()
                                  : QTest::currentDataTag() == QLatin1String("plugin options, thresholds met")
                                      ? QStringList{"-H", sim.address()}
                                      : tcp;
        const CtlResult result = runCtl(place + arguments);
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.out + result.err));
        QVERIFY2(QRegularExpression(line).match(result.out).hasMatch(), qPrintable(result.out));
        if (exitCode == 3)
            QVERIFY2(result.err.startsWith("lumatrolctl: -"), qPrintable(result.err));
    }

    // A hand-written unit whose readings alternate, as one at the edge of its band or reporting a status now
    // and then does: check's answer rests on the worst reading of its window, however the delay falls, and
    // its state, its text and its figures tell of that same reading. The set point is 2.50 V.
    void checkRestsOnTheWorstReadingOfItsWindow_data()
    {
        QTest::addColumn<QByteArrayList>("readings"); // the Meas replies, in turn
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");

        const QByteArray ok = "Meas, 0, 250, 060, 090";
        for (const char *delay : {"0.3", "0.5", "0.8"}) {
            QTest::newRow(
                qPrintable(QStringLiteral("status 1 on every other reading warns, delay %1").arg(delay)))
                << QByteArrayList{ok, "Meas, 1, 250, 060, 090"} << delay << 1 << "unit status 1 on ";
        }
        for (const char *delay : {"0.3", "0.6"}) {
            QTest::newRow(
                qPrintable(QStringLiteral("0.11 V off on every other reading warns, delay %1").arg(delay)))
                << QByteArrayList{ok, "Meas, 0, 261, 060, 090"} << delay << 1
                << "deviation 0.11 V outside the warning range 0.10 on ";
        }
        QTest::newRow("0.10 V off is within the band") << QByteArrayList{"Meas, 0, 260, 060, 090"} << "0.3"
                                                       << 0 << "optical 2.60 V at its set point 2.50 V";
        QTest::newRow("status 1 throughout warns on every reading")
            << QByteArrayList{"Meas, 1, 250, 060, 090"} << "0.3" << 1 << "unit status 1, LUMA100";
        QTest::newRow("in lock throughout is OK")
            << QByteArrayList{ok} << "0.3" << 0 << "optical 2.50 V at its set point 2.50 V, LUMA100";
    }

    void checkRestsOnTheWorstReadingOfItsWindow()
    {
        QFETCH(QByteArrayList, readings);
        QFETCH(QString, delay);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        FakeUnit unit(Loopback::ctlAlarms[3]);
        QVERIFY(unit.isListening());
        int next = 0;
        unit.setAnswer([&](const QByteArray &line) {
            if (line == "?")
                return frame(Example::identity);
            if (line == "Status")
                return frame(Example::status);
            return line == "Meas" ? frame(readings[next++ % readings.size()]) : QByteArray();
        });
        const CtlResult result = runCtl({"--host", Loopback::ctlAlarms[3], "check", "--alarm-delay", delay});
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.out.contains(says), qPrintable(result.out));

        // The figures of the reading the text tells of, and thresholds no worse than the state.
        const QRegularExpressionMatch figures =
            QRegularExpression(
                "^LUMATROL (\\w+) - ([^|]*) \\| optical=([0-9.]+)V;;;0;5 set_point=2\\.50V;;;0;5 "
                "deviation=([0-9.]+)V;0\\.10;;0; rf_level=60%;;;0;100 phase=90;;;0;180 "
                "status_ok=([01]);1:;;0;1\n$")
                .match(result.out);
        QVERIFY2(figures.hasMatch(), qPrintable(result.out));
        QCOMPARE(figures.captured(1), QString(exitCode ? "WARNING" : "OK"));
        const QString optical = figures.captured(3);
        if (figures.captured(2).contains("optical "))
            QVERIFY2(figures.captured(2).contains("optical " + optical + " V"), qPrintable(result.out));
        const bool figuresWarn = figures.captured(4).toDouble() > 0.10 || figures.captured(5) == "0";
        QCOMPARE(figuresWarn, exitCode != 0);
    }

    // The lock lost while monitor --alarms runs: the start and the end on stderr and beside the readings.
    void monitorReportsStartAndEnd()
    {
        const QString path = dir.filePath("alarms.jsonl");
        CtlProcess ctl;
        ctl.start(tcp + QStringList{"monitor", "--alarms", "--alarm-delay", "0.3", "--output", path});
        QVERIFY(waitUntil([&] { return QFileInfo(path).size() > 0; }, 10000));
        makeTheSimulatorLoseLock();
        QVERIFY(waitUntil([&] { return !lockAlarms(path).isEmpty(); }, 10000));
        ::kill(pid_t(sim.pid()), SIGUSR2);
        QVERIFY(waitUntil([&] { return lockAlarms(path).size() >= 2; }, 10000));
        ctl.sendSignal(SIGTERM);
        QVERIFY(ctl.waitForFinished());
        QCOMPARE(ctl.exitCode(), 0);

        // The lock's alarm starts and ends; the unit's status byte may raise one of its own meanwhile.
        for (const QJsonObject &alarm : alarmRecords(path))
            QCOMPARE(alarm.value("unit").toString(), QString("LUMA100 FW 1.2.3"));
        const QList<QJsonObject> lock = lockAlarms(path);
        QCOMPARE(lock.size(), 2);
        QCOMPARE(lock[0].value("active").toBool(), true);
        QVERIFY2(lock[0].value("text").toString().startsWith("out of lock: optical "),
                 qPrintable(lock[0].value("text").toString()));
        QCOMPARE(lock[1].value("active").toBool(), false);
        const QStringList errLines = ctl.err().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(errLines.contains("lumatrolctl: alarm: " + lock[0].value("text").toString()),
                 qPrintable(ctl.err()));
        QVERIFY2(errLines.contains("lumatrolctl: alarm over: " + lock[1].value("text").toString()),
                 qPrintable(ctl.err()));
    }

    // A unit that falls silent or drops the link while monitor --alarms runs: the alarm by the shared rules,
    // on stderr and beside the readings, then the end with monitor's own exit status. A healthy unit asked
    // less often than the silence limit is not silent.
    void monitorReportsSilenceAndLinkLoss_data()
    {
        QTest::addColumn<QStringList>("simulatorFaults");
        QTest::addColumn<QStringList>("monitorOptions");
        QTest::addColumn<bool>("freezeUnit");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("alarms"); // each "kind: text"

        QTest::newRow("the unit stops answering")
            << QStringList() << QStringList() << true << 5
            << QStringList{"unit silent: unit silent: a question went unanswered"};
        QTest::newRow("the unit closes the connection")
            << QStringList{"--drop-after", "8"} << QStringList() << false << 4
            << QStringList{"link lost: link lost: the unit closed the connection"};
        QTest::newRow("asked every 1.2 s, answered at once")
            << QStringList() << QStringList{"--interval", "1200", "--count", "3"} << false << 0
            << QStringList();
    }

    void monitorReportsSilenceAndLinkLoss()
    {
        QFETCH(QStringList, simulatorFaults);
        QFETCH(QStringList, monitorOptions);
        QFETCH(bool, freezeUnit);
        QFETCH(int, exitCode);
        QFETCH(QStringList, alarms);
        SimProcess unit(Loopback::ctlAlarms[2]);
        QVERIFY2(unit.start(simulatorFaults), qPrintable(unit.stderrText()));
        // Named after the data row, so one row's records are not counted in the next; the
        // directory is shared by the whole class.
        const QString path = dir.filePath(QStringLiteral("%1.jsonl").arg(QTest::currentDataTag()));
        CtlProcess ctl;
        ctl.start(QStringList{"--host", unit.address(), "monitor", "--alarms", "--output", path} +
                  monitorOptions);
        if (freezeUnit) {
            // A stopped process keeps its connection open, so lumatrolctl sees silence (exit 5)
            // and not a lost link (exit 4).
            QVERIFY(waitUntil([&] { return QFileInfo(path).size() > 0; }, 10000));
            ::kill(pid_t(unit.pid()), SIGSTOP);
        }
        const bool finished = ctl.waitForFinished();
        // Thaw the unit before the checks: a failed QVERIFY returns at once and would leave the
        // process stopped.
        if (freezeUnit)
            ::kill(pid_t(unit.pid()), SIGCONT);
        QVERIFY(finished);
        QCOMPARE(ctl.exitCode(), exitCode);

        QStringList recorded;
        for (const QJsonObject &alarm : alarmRecords(path)) {
            QVERIFY(alarm.value("active").toBool());
            recorded.append(alarm.value("alarm").toString() + ": " + alarm.value("text").toString());
        }
        QCOMPARE(recorded, alarms);
        const QStringList errLines = ctl.err().split('\n', Qt::SkipEmptyParts);
        // Counts the stderr lines holding the word "alarm", so the healthy row also proves that
        // none was printed.
        QCOMPARE(errLines.filter("alarm").size(), alarms.size());
        // Each alarm comes before the line that ends the run.
        for (const QString &alarm : qAsConst(alarms)) {
            // section() drops the kind in front: "link lost: link lost: the unit closed the
            // connection" becomes "link lost: the unit closed the connection". The index must also
            // be below the last line's.
            const int at = errLines.indexOf("lumatrolctl: alarm: " + alarm.section(": ", 1));
            QVERIFY2(at >= 0 && at < errLines.size() - 1, qPrintable(ctl.err()));
        }
    }

private:
    void makeTheSimulatorLoseLock()
    {
        lockLost = true;
        ::kill(pid_t(sim.pid()), SIGUSR1);
    }

    // How far the unit's optical level is from its set point, as lumatrolctl reads them; 0 when unread.
    double offLockBy() const
    {
        const CtlResult status = runCtl(tcp + QStringList{"--json", "status"});
        const CtlResult meas = runCtl(tcp + QStringList{"--json", "meas"});
        if (status.exitCode != 0 || meas.exitCode != 0)
            return 0;
        const double setPoint =
            QJsonDocument::fromJson(status.out.toUtf8()).object().value("optical_v").toDouble();
        const double optical =
            QJsonDocument::fromJson(meas.out.toUtf8()).object().value("optical_v").toDouble();
        return qAbs(optical - setPoint);
    }

    QTemporaryDir dir;
    SimProcess sim{Loopback::ctlAlarms[0]};
    QStringList tcp;
    bool lockLost = false;
};

QTEST_GUILESS_MAIN(TestCtlAlarms)
#include "tst_ctlalarms.moc"
