// snapshot, restore and diff against the real simulator: a round trip checked line by line on the
// simulator's log, a restore that has nothing to do, and files refused before any connection is made.
#include "tests/ctl/ctlprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/loopback.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestCtlSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.stderrText()));
        host = QStringList{"--host", Loopback::ctlSnapshot[0]};
        file = dir.filePath("bench.json");
    }

    void cleanupTestCase() { QCOMPARE(sim.stop(), 0); }

    void snapshotChangeRestoreDiff()
    {
        CtlResult result = runCtl(host + QStringList{"snapshot", file});
        QCOMPARE(result.exitCode, 0);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray json = saved.readAll();
        QVERIFY(json.contains("\"unit\": \"LUMA100 FW 1.2.3\""));
        QVERIFY(json.contains("\"optical\": \"2.50\""));
        QVERIFY(json.contains("\"phase\": null"));
        QCOMPARE(runCtl(host + QStringList{"diff", file}).exitCode, 0);

        for (const QStringList &change :
             {QStringList{"optical", "3.1"}, {"loop", "open"}, {"amplitude", "100"}})
            QCOMPARE(runCtl(host + QStringList{"set"} + change).exitCode, 0);
        // optical is 0.60 V off: a tolerance of 0.599 V must not round up to cover it.
        result = runCtl(
            host + QStringList{"diff", file, "--tolerance", "amplitude=412", "--tolerance", "optical=0.599"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QStringLiteral("optical: file 2.50 V, unit 3.10 V\n"
                                            "loop: file closed, unit open\n"));

        const int before = sim.received().size();
        result = runCtl(host + QStringList{"restore", file, "--verify"});
        QCOMPARE(result.exitCode, 0);
        // Lowered first, then the mode, then raised; each line as set sends it.
        const QStringList lines{"OpticalSP 250", "SetLoop c", "SetAmp 512"};
        QCOMPARE(result.out, lines.join('\n') + '\n');
        QCOMPARE(sim.received(before), QStringList{"Status"} + lines + QStringList{"Status"});
        QCOMPARE(runCtl(host + QStringList{"diff", file}).out, QString());

        // Nothing to do: nothing sent.
        const int again = sim.received().size();
        result = runCtl(host + QStringList{"restore", file});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(sim.received(again), QStringList{"Status"});
    }

    void refusedFilesSendNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a value out of range: exit 3")
            << QByteArray("{\"format\": \"lumatrol-settings 1\", \"settings\": {\"optical\": \"2.00\", "
                          "\"amplitude\": \"2000\"}}")
            << 3;
        QTest::newRow("no snapshot: exit 10") << QByteArray("optical=2.5\n") << 10;
    }

    void refusedFilesSendNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        const QString bad = dir.filePath("bad.json");
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
        out.close();
        // The earlier runs' disconnections are logged after those processes exit.
        QTRY_COMPARE(sim.clientsConnected(), 0);
        const int before = sim.log().size();
        for (const char *command : {"restore", "diff"}) {
            const CtlResult result = runCtl(host + QStringList{command, bad});
            QCOMPARE(result.exitCode, exitCode);
            QVERIFY2(result.err.contains("nothing sent"), qPrintable(result.err));
        }
        QCOMPARE(sim.log().size(), before);
        QCOMPARE(runCtl(host + QStringList{"restore", dir.filePath("missing.json")}).exitCode, 10);
    }

private:
    SimProcess sim{Loopback::ctlSnapshot[0]};
    QStringList host;
    QTemporaryDir dir;
    QString file;
};

QTEST_MAIN(TestCtlSnapshot)
#include "tst_ctlsnapshot.moc"
