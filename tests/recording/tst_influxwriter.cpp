#include "tests/recording/influxprocess.h"

#include "recording/influxwriter.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Recording;

namespace
{

constexpr qint64 firstTime = 1797408000000;

Reading reading(int n, const QString &unit = QStringLiteral("LUMA100 FW 1.2.3"),
                const QString &unitName = QStringLiteral("lab-1"))
{
    Reading r;
    r.timeNs = (firstTime + n) * 1000000;
    r.opticalV = n % 501 / 100.0;
    r.rfLevelPct = n % 101;
    r.phaseDeg = n % 181;
    r.status = '0';
    r.unit = unit;
    r.unitName = unitName;
    return r;
}

// Small batches and short waits, so a test sees several requests and retries in a second or two.
InfluxWriter::Pacing quickPacing()
{
    InfluxWriter::Pacing pacing;
    pacing.batchPoints = 10;
    pacing.batchDelayMs = 50;
    pacing.requestTimeoutMs = 3000;
    pacing.firstRetryMs = 100;
    pacing.longestRetryMs = 400;
    return pacing;
}

int countPoints(InfluxProcess &influx, const QString &database)
{
    return influx.query(database, "SELECT count(optical_v) FROM lumatrol").at(0).toArray().at(1).toInt();
}

} // namespace

// Points written to Debian's real InfluxDB 1.x on a loopback address, and what happens while it is away.
class TestInfluxWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!InfluxProcess::available())
            QSKIP("influxd is not installed (scripts/setup.sh installs the influxdb package)");
        QVERIFY2(influx.start(), qPrintable(influx.logText()));
    }

    void cleanupTestCase() { QVERIFY(influx.stop()); }

    void pointsArriveAsRecorded()
    {
        QVERIFY(influx.createDatabase("arrive"));
        InfluxWriter writer(influx.writeUrl("arrive"), quickPacing());
        // Names that need every escape the tag has; a status byte that needs the string's.
        Reading odd = reading(1000, "A,B=C D\\x5C", "D=E,F G");
        odd.status = '"';
        Reading backslash = reading(1001, "A,B=C D\\x5C", "D=E,F G");
        backslash.opticalV = backslash.rfLevelPct = backslash.phaseDeg = 0;
        backslash.status = '\\';
        for (int n = 0; n < 25; ++n)
            writer.add(reading(n));
        writer.add(odd);
        writer.add(backslash);
        QSignalSpy finished(&writer, &InfluxWriter::finished);
        writer.finish(5000);
        QVERIFY(finished.wait(10000));
        QCOMPARE(writer.deliveredPoints(), qint64(27));
        QCOMPARE(writer.undeliveredPoints(), qint64(0));

        const QJsonArray rows = influx.query(
            "arrive", "SELECT time, optical_v, rf_level_pct, phase_deg, status, status_code, firmware, "
                      "identity, model, unit_name FROM lumatrol ORDER BY time");
        QCOMPARE(rows.size(), 27);
        QCOMPARE(rows.at(7).toArray().toVariantList(),
                 QVariantList(
                     {firstTime + 7, 0.07, 7, 7, "0", 0, "1.2.3", "LUMA100 FW 1.2.3", "LUMA100", "lab-1"}));
        QCOMPARE(rows.at(25).toArray().toVariantList(),
                 QVariantList({firstTime + 1000, 4.99, 91, 95, "\"", -1, "D\\x5C", "A,B=C D\\x5C", "A,B=C",
                               "D=E,F G"}));
        QCOMPARE(rows.at(26).toArray().toVariantList(),
                 QVariantList({firstTime + 1001, 0.0, 0, 0, "\\x5C", -1, "D\\x5C", "A,B=C D\\x5C", "A,B=C",
                               "D=E,F G"}));
        // The unit's name and model are tags, so Grafana groups by them; the status is a number to average
        // too.
        QCOMPARE(influx.query("arrive", "SHOW TAG VALUES FROM lumatrol WITH KEY = unit_name").size(), 2);
        QCOMPARE(influx.query("arrive", "SHOW TAG VALUES FROM lumatrol WITH KEY = model").size(), 2);
        const QJsonArray mean =
            influx.query("arrive", "SELECT mean(status_code) FROM lumatrol WHERE unit_name = 'lab-1'");
        QCOMPARE(mean.at(0).toArray().at(1).toDouble(), 0.0);
    }

    // Whatever printable identity a unit sends, the database takes its points: the identity as the window
    // title shows it, exactly, in its field, and its model (the first word) as a tag, where a backslash at
    // the very end, which line protocol cannot carry, is stored as \x5C.
    void everyIdentityIsStoredAsTheTitleShowsIt_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("model");
        QTest::newRow("the simulator's") << "LUMA100 FW 1.2.3"
                                         << "LUMA100";
        QTest::newRow("the tag's separators") << "A,B=C D"
                                              << "A,B=C";
        QTest::newRow("a backslash inside") << "back\\slash"
                                            << "back\\slash";
        QTest::newRow("a model ending in a backslash") << "C:\\ FW"
                                                       << "C:\\x5C";
        QTest::newRow("escapes of the tag") << "a\\,b a\\=b"
                                            << "a\\,b";
        QTest::newRow("ending in two backslashes") << "a\\\\ b\\\\"
                                                   << "a\\x5C\\x5C";
        QTest::newRow("quotes") << "it's \"quoted\""
                                << "it's";
        QTest::newRow("punctuation") << "#1 ~`!@$%^&*()-_+[]{}|;:<>?/"
                                     << "#1";
    }

    void everyIdentityIsStoredAsTheTitleShowsIt()
    {
        QFETCH(QString, identity);
        QFETCH(QString, model);
        const QString database = QStringLiteral("identities"); // each model is a series of its own
        QVERIFY(influx.createDatabase(database));
        InfluxWriter writer(influx.writeUrl(database), quickPacing());
        writer.add(reading(1, identity));
        QSignalSpy finished(&writer, &InfluxWriter::finished);
        writer.finish(5000);
        QVERIFY(finished.wait(10000));
        QCOMPARE(writer.deliveredPoints(), qint64(1));

        // InfluxQL's string literal escapes the backslash and the single quote.
        const auto literal = [](QString text) { return text.replace("\\", "\\\\").replace("'", "\\'"); };
        const QJsonArray rows = influx.query(
            database,
            QStringLiteral("SELECT identity, model FROM lumatrol WHERE identity = '%1' AND model = '%2'")
                .arg(literal(identity), literal(model)));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toArray().at(1).toString(), identity);
        QCOMPARE(rows.at(0).toArray().at(2).toString(), model);
    }

    void aStoppedDatabaseGetsThePointsWhenItReturns()
    {
        QVERIFY(influx.createDatabase("outage"));
        InfluxWriter writer(influx.writeUrl("outage"), quickPacing());
        QSignalSpy lost(&writer, &InfluxWriter::databaseLost);
        QSignalSpy back(&writer, &InfluxWriter::databaseBack);
        for (int n = 0; n < 10; ++n)
            writer.add(reading(n));
        QVERIFY(waitUntil([&] { return writer.deliveredPoints() == 10; }));

        QVERIFY(influx.stop());
        for (int n = 10; n < 40; ++n)
            writer.add(reading(n));
        QVERIFY(lost.wait(5000));
        QCOMPARE(lost.size(), 1);
        QVERIFY(!writer.databaseReachable());
        QCOMPARE(writer.undeliveredPoints(), qint64(30));
        QVERIFY2(!writer.lastError().isEmpty(), "a failure names its reason");

        // Retries go on while it is away, each failure counted once as an outage.
        QTest::qWait(600);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(writer.deliveredPoints(), qint64(10));

        QVERIFY(influx.start());
        QVERIFY(waitUntil([&] { return writer.deliveredPoints() == 40; }, 10000));
        QCOMPARE(back.size(), 1);
        QCOMPARE(writer.undeliveredPoints(), qint64(0));
        QCOMPARE(countPoints(influx, "outage"), 40);
    }

    void finishingWhileTheDatabaseIsAwayKeepsItsDeadline()
    {
        InfluxWriter writer(QUrl(QStringLiteral("http://%1:9/write?db=none").arg(Loopback::influxWriter[1])),
                            quickPacing());
        for (int n = 0; n < 15; ++n)
            writer.add(reading(n));
        QSignalSpy finished(&writer, &InfluxWriter::finished);
        QElapsedTimer clock;
        clock.start();
        writer.finish(500);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(writer.deliveredPoints(), qint64(0));
        QCOMPARE(writer.undeliveredPoints(), qint64(15));
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
    }

    void aLongOutageGivesUpTheOldestPoints()
    {
        InfluxWriter::Pacing pacing = quickPacing();
        pacing.maxQueuedPoints = 20;
        InfluxWriter writer(QUrl(QStringLiteral("http://%1:9/write?db=none").arg(Loopback::influxWriter[1])),
                            pacing);
        for (int n = 0; n < 50; ++n)
            writer.add(reading(n));
        QCOMPARE(writer.queuedPoints(), qint64(20));
        QCOMPARE(writer.givenUpPoints(), qint64(30));
        QCOMPARE(writer.undeliveredPoints(), qint64(50));
    }

    void aRefusedBatchIsGivenUpNotRetried()
    {
        QVERIFY(influx.createDatabase("conflict"));
        // rf_level_pct already holds text: the database refuses the integers that follow.
        QCOMPARE(influx.writeLines("conflict", QByteArray("lumatrol rf_level_pct=\"high\" ") +
                                                   QByteArray::number((firstTime - 1) * 1000000) + "\n"),
                 204);
        InfluxWriter writer(influx.writeUrl("conflict"), quickPacing());
        QSignalSpy refused(&writer, &InfluxWriter::pointsRefused);
        QSignalSpy lost(&writer, &InfluxWriter::databaseLost);
        for (int n = 0; n < 5; ++n)
            writer.add(reading(n));
        QVERIFY(refused.wait(5000));
        QCOMPARE(refused.at(0).at(0).toInt(), 5);
        QVERIFY2(refused.at(0).at(1).toString().contains("400"), qPrintable(refused.at(0).at(1).toString()));
        QCOMPARE(writer.givenUpPoints(), qint64(5));
        QCOMPARE(writer.queuedPoints(), qint64(0));
        QCOMPARE(lost.size(), 0);
        QVERIFY(writer.databaseReachable());
    }

    void writeUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem");
        QTest::newRow("write endpoint") << "http://127.0.0.1:8086/write?db=lab"
                                        << "";
        QTest::newRow("behind a proxy, with credentials")
            << "https://u:p@127.0.0.1/influx/write?db=lab&rp=week"
            << "";
        QTest::newRow("no database") << "http://127.0.0.1:8086/write"
                                     << "no database";
        QTest::newRow("query endpoint") << "http://127.0.0.1:8086/query?db=lab"
                                        << "/write";
        QTest::newRow("base URL only") << "http://127.0.0.1:8086"
                                       << "/write";
        QTest::newRow("not http") << "udp://127.0.0.1:8089/write?db=lab"
                                  << "http";
        QTest::newRow("no host") << "http:///write?db=lab"
                                 << "host";
    }

    void writeUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, problem);
        QString found;
        QCOMPARE(InfluxWriter::isWriteUrl(QUrl(url), &found), problem.isEmpty());
        QVERIFY2(found.contains(problem), qPrintable(found));
    }

    void passwordsAreNeverShown()
    {
        InfluxWriter writer(
            QUrl("http://user:secret@127.0.0.1:8086/write?db=lab&u=user&p=hidden&precision=s"));
        QVERIFY(!writer.endpoint().contains("secret"));
        QVERIFY2(!writer.endpoint().contains("hidden") && writer.endpoint().contains("p=***"),
                 qPrintable(writer.endpoint()));
        // Points carry nanoseconds whatever precision the URL asked for.
        QVERIFY2(writer.endpoint().contains("precision=ns"), qPrintable(writer.endpoint()));
        QVERIFY(!writer.endpoint().contains("precision=s&"));
    }

private:
    InfluxProcess influx{Loopback::influxWriter[0]};
};

QTEST_GUILESS_MAIN(TestInfluxWriter)
#include "tst_influxwriter.moc"
