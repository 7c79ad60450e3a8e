// lumatrolctl ramp against the real simulator: the steps and their spacing as the simulator's log shows them,
// a ramp the simulator's lost lock (SIGUSR1) stops, one stopped by SIGINT, and what a ramp refuses (the cases
// of tests/data/ramp_cases.txt).
#include "tests/ctl/ctlprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/loopback.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <csignal>

namespace
{
struct Heard {
    QDateTime time;
    QString line;
};

// The lines the simulator heard that start with the keyword, from the given RX line on, with their times.
QList<Heard> heard(const SimProcess &sim, const QString &keyword, int from = 0)
{
    QList<Heard> found;
    const QStringList lines = sim.logLines(QStringLiteral(" RX ")).mid(from);
    for (const QString &line : lines) {
        const QString text = line.mid(line.indexOf(QLatin1String(" RX ")) + 4);
        if (text.startsWith(keyword))
            found.append({QDateTime::fromString(line.section(' ', 0, 0), Qt::ISODateWithMs), text});
    }
    return found;
}

} // namespace

class TestCtlRamp : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        sim = std::make_unique<SimProcess>(Loopback::ctlRamp[0]);
        QVERIFY2(sim->start(), qPrintable(sim->stderrText()));
        host = QStringList{"--host", Loopback::ctlRamp[0]};
    }

    void cleanup() { QCOMPARE(sim->stop(), 0); }

    void stepsAtTheRateGiven_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("spacingMs");
        QTest::newRow("up at the control's resolution")
            << QStringList{"optical", "2.55", "--rate", "0.1"}
            << QStringList{"OpticalSP 251", "OpticalSP 252", "OpticalSP 253", "OpticalSP 254",
                           "OpticalSP 255"}
            << 100;
        QTest::newRow("down in steps of --step, the last one short")
            << QStringList{"amplitude", "490", "--step", "10", "--rate", "50"}
            << QStringList{"SetAmp 502", "SetAmp 492", "SetAmp 490"} << 200;
        QTest::newRow("already there: nothing sent") << QStringList{"optical", "2.5"} << QStringList{} << 0;
    }

    void stepsAtTheRateGiven()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, lines);
        QFETCH(int, spacingMs);
        const CtlResult result = runCtl(host + QStringList{"ramp"} + arguments);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.startsWith(arguments.first() + " "), qPrintable(result.out));
        const QString keyword = lines.isEmpty() ? QStringLiteral("Opt") : lines.first().section(' ', 0, 0);
        const QList<Heard> steps = heard(*sim, keyword);
        QStringList sent;
        for (const Heard &step : steps)
            sent << step.line;
        QCOMPARE(sent, lines);
        // The spacing by the simulator's clock, within what a loaded machine may add or take.
        for (int i = 1; i < steps.size(); ++i) {
            const qint64 gap = steps[i - 1].time.msecsTo(steps[i].time);
            QVERIFY2(gap >= spacingMs * 6 / 10 && gap <= spacingMs * 2, qPrintable(QString::number(gap)));
        }
        if (steps.size() > 1) {
            const qint64 span = steps.first().time.msecsTo(steps.last().time);
            QVERIFY2(qAbs(span - spacingMs * (steps.size() - 1)) <= spacingMs * (steps.size() - 1) / 4 + 30,
                     qPrintable(QString::number(span)));
        }
    }

    // The simulated unit loses its lock: the ramp stops at once, says where, and sends nothing more.
    void lostLockStopsTheRamp()
    {
        CtlProcess ramp;
        ramp.start(host + QStringList{"ramp", "optical", "4", "--rate", "0.1"});
        QTRY_VERIFY(heard(*sim, "OpticalSP").size() >= 3);
        ::kill(pid_t(sim->pid()), SIGUSR1);
        QVERIFY(ramp.waitForFinished());
        QCOMPARE(ramp.exitCode(), 11);
        // The ramp's last lines may reach the simulator's log after it exits; once the simulator has seen it
        // go, the last step heard is the one it stopped at.
        QTRY_COMPARE(sim->clientsConnected(), 0);
        const QList<Heard> steps = heard(*sim, "OpticalSP");
        const QString last = steps.last().line;
        const QString where = QString::asprintf("%.2f V", last.section(' ', 1).toInt() / 100.0);
        QVERIFY2(ramp.err().contains("ramp optical: stopped at " + where + " (from 2.50 V towards 4.00 V): "),
                 qPrintable(ramp.err()));
        QVERIFY2(ramp.err().contains("unit status") || ramp.err().contains("out of lock"),
                 qPrintable(ramp.err()));
        QVERIFY(steps.size() < 150);
        // After the stop the simulator hears nothing from it.
        const int after = sim->received().size();
        QTest::qWait(300);
        QCOMPARE(sim->received().size(), after);
    }

    void sigintStopsTheRampAndSaysWhere()
    {
        CtlProcess ramp;
        ramp.start(host + QStringList{"ramp", "rf-level", "100", "--rate", "10"});
        QTRY_VERIFY(heard(*sim, "RFSP").size() >= 2);
        ramp.sendSignal(SIGINT);
        QVERIFY(ramp.waitForFinished());
        QCOMPARE(ramp.exitCode(), 128 + SIGINT);
        QTRY_COMPARE(sim->clientsConnected(), 0);
        const QString last = heard(*sim, "RFSP").last().line;
        QVERIFY2(ramp.err().contains("ramp rf-level: stopped at " + last.section(' ', 1) +
                                     " % (from 75 % towards "
                                     "100 %): stopped by SIGINT"),
                 qPrintable(ramp.err()));
    }

    // The cases shared with the Python module's tests.
    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QFile file(QStringLiteral(RAMP_CASES));
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.errorString()));
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char('\t'));
            QCOMPARE(fields.size(), 3);
            QVERIFY2(fields[0] == "usage" || fields[0] == "range", qPrintable(line));
            QTest::newRow(qPrintable(fields[1]))
                << fields[2].split(QLatin1Char(' ')) << (fields[0] == "usage" ? 2 : 3);
        }
    }

    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QStringList, arguments);
        const CtlResult result = runCtl(host + QStringList{"ramp"} + arguments);
        QTEST(result.exitCode, "exitCode");
        QCOMPARE(sim->received().size(), 0);
    }

private:
    std::unique_ptr<SimProcess> sim;
    QStringList host;
};

QTEST_MAIN(TestCtlRamp)
#include "tst_ctlramp.moc"
