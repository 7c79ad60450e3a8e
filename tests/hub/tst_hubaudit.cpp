// Who changed what: the hub's audit of setting lines, from two clients on two loopback addresses that may
// control the unit and one that may not, in its log and in its record file (JSON lines and line protocol).
#include "tests/hub/hubclient.h"
#include "tests/hub/simandhub.h"
#include "tests/recording/influxprocess.h"
#include "tests/support/loopback.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const QString first = Loopback::hubAudit[0];
const QString second = Loopback::hubAudit[1];
const QString outsider = Loopback::hubAudit[2];

QList<QByteArray> recordLines(const QString &path, const QByteArray &containing)
{
    QFile file(path);
    QList<QByteArray> found;
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.contains(containing))
            found << line;
    }
    return found;
}
} // namespace

class TestHubAudit : public QObject, SimAndHub
{
    Q_OBJECT

public:
    TestHubAudit() : SimAndHub(Loopback::hubAudit[3], Loopback::hubAudit[4]) {}

private slots:
    void everySettingHasItsSenderAndItsValuesAround_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("JSON lines") << "jsonl";
        QTest::newRow("line protocol") << "influx";
        QTest::newRow("InfluxDB") << "database";
    }

    void everySettingHasItsSenderAndItsValuesAround()
    {
        QFETCH(QString, format);
        const QString path = dir.filePath("record." + format);
        InfluxProcess influx(Loopback::hubAuditDatabase[0]);
        QStringList recordArguments{"--record", path, "--format", format};
        if (format == "database") {
            if (!InfluxProcess::available())
                QSKIP("influxd is not installed (scripts/setup.sh installs the influxdb package)");
            QVERIFY(influx.start() && influx.createDatabase("lab"));
            recordArguments = QStringList{"--influx-url", influx.writeUrl("lab").toString()};
        }
        QVERIFY(startBoth({}, QStringList{"--control", first + "/32", "--control", second + "/32"} +
                                  recordArguments));
        HubClient a(first), b(second), c(outsider);
        QVERIFY(a.connectTo(hub->address()) && b.connectTo(hub->address()) && c.connectTo(hub->address()));

        // The settings as the hub has them once the unit has answered its own Status after the link came up.
        QVERIFY(!a.ask("Status").isEmpty());
        QVERIFY(!a.ask("OpticalSP 310\r\n?").isEmpty());
        QVERIFY(hub->waitForLog("setting from " + first));
        QVERIFY(!b.ask("SetAmp 100\r\n?").isEmpty());
        QVERIFY(hub->waitForLog("setting from " + second));
        c.send("RFSP 50\r\n");
        QVERIFY(hub->waitForLog("setting command refused (not in --control) from " + outsider));

        const QStringList logged = hub->logLines("setting from ");
        QCOMPARE(logged.size(), 2);
        QVERIFY2(logged[0].contains(
                     QRegularExpression(QRegularExpression::escape(first) +
                                        ":\\d+: \"OpticalSP 310\" \\(optical 2.50 V -> 3.10 V\\)$")),
                 qPrintable(logged[0]));
        QVERIFY2(logged[1].contains(QRegularExpression(QRegularExpression::escape(second) +
                                                       ":\\d+: \"SetAmp 100\" \\(amplitude 512 -> 100\\)$")),
                 qPrintable(logged[1]));
        QCOMPARE(stopBoth(), 0);

        if (format == "database") {
            // One client's changes, as the hub's manual asks for them.
            for (const QString &host : {first, second, outsider}) {
                const QJsonArray rows = influx.query(
                    "lab",
                    QStringLiteral("SELECT line, before, after, refused FROM lumatrol_setting WHERE host = "
                                   "'%1'")
                        .arg(host));
                QCOMPARE(rows.size(), 1);
            }
            const QJsonArray optical = influx.query(
                "lab", QStringLiteral("SELECT line, before, after FROM lumatrol_setting WHERE host = '%1'")
                           .arg(first));
            QCOMPARE(optical.at(0).toArray().at(1).toString(), QStringLiteral("OpticalSP 310"));
            QCOMPARE(optical.at(0).toArray().at(2).toString(), QStringLiteral("2.50 V"));
            QCOMPARE(optical.at(0).toArray().at(3).toString(), QStringLiteral("3.10 V"));
            const QJsonArray refused = influx.query(
                "lab",
                QStringLiteral("SELECT refused FROM lumatrol_setting WHERE host = '%1'").arg(outsider));
            QVERIFY(refused.at(0).toArray().at(1).toString().contains("--control"));
            QVERIFY(influx.stop());
            return;
        }
        const QByteArray marker =
            format == "jsonl" ? QByteArray("\"kind\":\"setting\"") : QByteArray("lumatrol_setting");
        const QList<QByteArray> records = recordLines(path, marker);
        QCOMPARE(records.size(), 3);
        if (format == "jsonl") {
            const QJsonObject optical = QJsonDocument::fromJson(records[0]).object();
            QCOMPARE(optical.value("host").toString(), first);
            QVERIFY(optical.value("client").toString().startsWith(first + ":"));
            QCOMPARE(optical.value("line").toString(), QStringLiteral("OpticalSP 310"));
            QCOMPARE(optical.value("setting").toString(), QStringLiteral("optical"));
            QCOMPARE(optical.value("before").toString(), QStringLiteral("2.50 V"));
            QCOMPARE(optical.value("after").toString(), QStringLiteral("3.10 V"));
            QCOMPARE(optical.value("unit").toString(), QStringLiteral("LUMA100 FW 1.2.3"));
            QVERIFY(!optical.contains("refused"));
            const QJsonObject amplitude = QJsonDocument::fromJson(records[1]).object();
            QCOMPARE(amplitude.value("host").toString(), second);
            QCOMPARE(amplitude.value("before").toString() + " " + amplitude.value("after").toString(),
                     QStringLiteral("512 100"));
            const QJsonObject refused = QJsonDocument::fromJson(records[2]).object();
            QCOMPARE(refused.value("host").toString(), outsider);
            QCOMPARE(refused.value("line").toString(), QStringLiteral("RFSP 50"));
            QCOMPARE(refused.value("before").toString() + " " + refused.value("after").toString(),
                     QStringLiteral("75 % 75 %"));
            QVERIFY(refused.value("refused").toString().contains("--control"));
        } else {
            QVERIFY2(records[0].startsWith("lumatrol_setting,host=" + first.toLatin1() + ",model=LUMA100,") &&
                         records[0].contains(",setting=optical client=\"" + first.toLatin1() + ":"),
                     records[0].constData());
            QVERIFY(records[0].contains(",line=\"OpticalSP 310\",before=\"2.50 V\",after=\"3.10 V\","));
            QVERIFY(records[2].contains(",refused=\""));
        }
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestHubAudit)
#include "tst_hubaudit.moc"
