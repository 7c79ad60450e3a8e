#include "protocol/replies.h"
#include "recording/formats.h"
#include "recording/reading.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtTest>

using namespace Recording;

Q_DECLARE_METATYPE(Recording::Reading)

namespace
{

// 2026-12-16T08:00:00.123456789Z: times print with milliseconds, cut off, not rounded.
constexpr qint64 morning = 1797408000123456789;

Reading reading(double volts, int rf, int phase, char status, const QString &unit,
                const QString &unitName = QString())
{
    Reading r;
    r.timeNs = morning;
    r.opticalV = volts;
    r.rfLevelPct = rf;
    r.phaseDeg = phase;
    r.status = status;
    r.unit = unit;
    r.unitName = unitName;
    return r;
}

} // namespace

// How a reading is written down in each of the three formats.
class TestRecordFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A decimal comma must not reach a record.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void lines_data()
    {
        QTest::addColumn<Reading>("reading");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("influx");

        QTest::newRow("the documented reading")
            << reading(2.45, 67, 90, '0', "LUMA100 FW 1.2.3", "10.0.5.20:2101")
            << QByteArray("2026-12-16T08:00:00.123Z,2.45,67,90,0\n")
            << QByteArray(
                   "{\"firmware\":\"1.2.3\",\"kind\":\"reading\",\"model\":\"LUMA100\",\"optical_v\":2.45,"
                   "\"phase_deg\":90,\"rf_level_pct\":67,\"status\":\"0\",\"status_code\":0,"
                   "\"time\":\"2026-12-16T08:00:00.123Z\",\"unit\":\"LUMA100 FW 1.2.3\","
                   "\"unit_name\":\"10.0.5.20:2101\"}\n")
            << QByteArray("lumatrol,model=LUMA100,unit_name=10.0.5.20:2101 optical_v=2.45,rf_level_pct=67i,"
                          "phase_deg=90i,status=\"0\",status_code=0i,firmware=\"1.2.3\",identity=\"LUMA100 "
                          "FW 1.2.3\" "
                          "1797408000123456789\n");
        QTest::newRow("volts keep two decimals, unit not yet known, a status that is no digit")
            << reading(0.05, 0, 0, 'E', QString()) << QByteArray("2026-12-16T08:00:00.123Z,0.05,0,0,E\n")
            << QByteArray("{\"kind\":\"reading\",\"optical_v\":0.05,\"phase_deg\":0,\"rf_level_pct\":0,"
                          "\"status\":\"E\",\"status_code\":-1,\"time\":\"2026-12-16T08:00:00.123Z\"}\n")
            << QByteArray("lumatrol optical_v=0.05,rf_level_pct=0i,phase_deg=0i,status=\"E\",status_code=-1i "
                          "1797408000123456789\n");
        QTest::newRow("a comma as status byte is quoted in CSV")
            << reading(5.0, 100, 180, ',', "U") << QByteArray("2026-12-16T08:00:00.123Z,5.00,100,180,\",\"\n")
            << QByteArray("{\"firmware\":\"\",\"kind\":\"reading\",\"model\":\"U\",\"optical_v\":5,"
                          "\"phase_deg\":180,\"rf_level_pct\":100,\"status\":\",\",\"status_code\":-1,"
                          "\"time\":\"2026-12-16T08:00:00.123Z\",\"unit\":\"U\"}\n")
            << QByteArray("lumatrol,model=U optical_v=5.00,rf_level_pct=100i,phase_deg=180i,status=\",\","
                          "status_code=-1i,firmware=\"\",identity=\"U\" 1797408000123456789\n");
        QTest::newRow("a quote as status byte")
            << reading(1.0, 1, 1, '"', QString(), "lab 1")
            << QByteArray("2026-12-16T08:00:00.123Z,1.00,1,1,\"\"\"\"\n")
            << QByteArray("{\"kind\":\"reading\",\"optical_v\":1,\"phase_deg\":1,\"rf_level_pct\":1,"
                          "\"status\":\"\\\"\",\"status_code\":-1,\"time\":\"2026-12-16T08:00:00.123Z\","
                          "\"unit_name\":\"lab 1\"}\n")
            << QByteArray(
                   "lumatrol,unit_name=lab\\ 1 optical_v=1.00,rf_level_pct=1i,phase_deg=1i,status=\"\\\"\","
                   "status_code=-1i 1797408000123456789\n");
        QTest::newRow("a line break as status byte stays on its line")
            << reading(1.0, 1, 1, '\n', QString()) << QByteArray("2026-12-16T08:00:00.123Z,1.00,1,1,\\x0A\n")
            << QByteArray(
                   "{\"kind\":\"reading\",\"optical_v\":1,\"phase_deg\":1,\"rf_level_pct\":1,"
                   "\"status\":\"\\\\x0A\",\"status_code\":-1,\"time\":\"2026-12-16T08:00:00.123Z\"}\n")
            << QByteArray(
                   "lumatrol optical_v=1.00,rf_level_pct=1i,phase_deg=1i,status=\"\\\\x0A\",status_code=-1i "
                   "1797408000123456789\n");
        QTest::newRow("a unit name and model with the tag's separators")
            << reading(1.0, 1, 1, '7', "A,B=C FW 2\"", "D=E,F\\x5C")
            << QByteArray("2026-12-16T08:00:00.123Z,1.00,1,1,7\n")
            << QByteArray("{\"firmware\":\"2\\\"\",\"kind\":\"reading\",\"model\":\"A,B=C\",\"optical_v\":1,"
                          "\"phase_deg\":1,\"rf_level_pct\":1,\"status\":\"7\",\"status_code\":7,"
                          "\"time\":\"2026-12-16T08:00:00.123Z\",\"unit\":\"A,B=C FW 2\\\"\","
                          "\"unit_name\":\"D=E,F\\\\x5C\"}\n")
            << QByteArray(
                   "lumatrol,model=A\\,B\\=C,unit_name=D\\=E\\,F\\x5C optical_v=1.00,rf_level_pct=1i,"
                   "phase_deg=1i,status=\"7\",status_code=7i,firmware=\"2\\\"\",identity=\"A,B=C FW 2\\\"\" "
                   "1797408000123456789\n");
    }

    void lines()
    {
        QFETCH(Reading, reading);
        QTEST(csvLine(reading), "csv");
        QTEST(jsonLine(reading), "json");
        QTEST(lineProtocolLine(reading), "influx");
        QCOMPARE(recordLine(reading, Format::Csv), csvLine(reading));
        QCOMPARE(recordLine(reading, Format::JsonLines), jsonLine(reading));
        QCOMPARE(recordLine(reading, Format::LineProtocol), lineProtocolLine(reading));
    }

    // A program recording several units, or one whose unit answers "?" anew: every line names the unit of
    // its own record, whatever was written before it.
    void linesOfInterleavedUnitsNameTheirOwn()
    {
        const Reading first = reading(2.45, 67, 90, '0', "LUMA100 FW 1.2.3", "lab 1");
        const Reading renamed = reading(2.45, 67, 90, '0', "LUMA100 FW 1.2.3", "lab 2");
        const Reading other = reading(2.45, 67, 90, '0', "LUMA200 FW 2.0", "lab 1");
        const QByteArray firstJson = jsonLine(first), firstPoint = lineProtocolLine(first);
        QVERIFY(firstPoint.startsWith("lumatrol,model=LUMA100,unit_name=lab\\ 1 "));
        QVERIFY(lineProtocolLine(renamed).startsWith("lumatrol,model=LUMA100,unit_name=lab\\ 2 "));
        QVERIFY(jsonLine(renamed).contains("\"unit_name\":\"lab 2\""));
        QVERIFY(lineProtocolLine(other).contains("firmware=\"2.0\",identity=\"LUMA200 FW 2.0\""));
        QVERIFY(jsonLine(other).contains("\"model\":\"LUMA200\""));
        QCOMPARE(jsonLine(first), firstJson);
        QCOMPARE(lineProtocolLine(first), firstPoint);
    }

    void onlyCsvHasAHeader()
    {
        QCOMPARE(headerLine(Format::Csv), QByteArray("time,optical_v,rf_level_pct,phase_deg,status\n"));
        QVERIFY(headerLine(Format::JsonLines).isEmpty());
        QVERIFY(headerLine(Format::LineProtocol).isEmpty());
    }

    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("measurement");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("fieldString");

        QTest::newRow("plain") << "lumatrol"
                               << "lumatrol"
                               << "lumatrol"
                               << "lumatrol";
        QTest::newRow("space") << "a b"
                               << "a\\ b"
                               << "a\\ b"
                               << "a b";
        QTest::newRow("comma") << "a,b"
                               << "a\\,b"
                               << "a\\,b"
                               << "a,b";
        QTest::newRow("equals sign") << "a=b"
                                     << "a=b"
                                     << "a\\=b"
                                     << "a=b";
        QTest::newRow("double quote") << "a\"b"
                                      << "a\"b"
                                      << "a\"b"
                                      << "a\\\"b";
        QTest::newRow("backslash inside") << "a\\b"
                                          << "a\\b"
                                          << "a\\b"
                                          << "a\\\\b";
        QTest::newRow("backslashes at the end, which line protocol cannot carry") << "a\\\\"
                                                                                  << "a\\x5C\\x5C"
                                                                                  << "a\\x5C\\x5C"
                                                                                  << "a\\\\\\\\";
        QTest::newRow("backslash before a space") << "a\\ b"
                                                  << "a\\\\ b"
                                                  << "a\\\\ b"
                                                  << "a\\\\ b";
        QTest::newRow("backslash before an equals sign") << "a\\=b"
                                                         << "a\\=b"
                                                         << "a\\\\=b"
                                                         << "a\\\\=b";
    }

    void escaping()
    {
        QFETCH(QString, text);
        QTEST(escapeMeasurement(text), "measurement");
        QTEST(escapeTag(text), "tag");
        QTEST(escapeFieldString(text), "fieldString");
    }

    void unitIdentity_data()
    {
        QTest::addColumn<QByteArray>("identityText");
        QTest::addColumn<QString>("unit");

        QTest::newRow("the simulator's") << QByteArray("LUMA100 FW 1.2.3") << "LUMA100 FW 1.2.3";
        QTest::newRow("a short answer brings its end byte") << QByteArray("LUMA100\xff") << "LUMA100";
        QTest::newRow("as the title shows it: printable ASCII only")
            << QByteArray("LU\x1b[2J\r\nMA\\\xe9") << "LU[2JMA\\";
        QTest::newRow("no identity") << QByteArray() << "";
    }

    void unitIdentity()
    {
        QFETCH(QByteArray, identityText);
        QTEST(unitFromIdentity(identityText), "unit");
    }

    void readingFromAMeasReply()
    {
        QByteArray frame("Meas, 0, 245, 067, 090\xff");
        const std::optional<Reading> r = readingFromMeas(Lumatrol::decodeMeasReply(frame), morning, "U");
        QVERIFY(r);
        QCOMPARE(r->opticalV, 2.45);
        QCOMPARE(r->rfLevelPct, 67);
        QCOMPARE(r->phaseDeg, 90);
        QCOMPARE(r->status, '0');
        QCOMPARE(r->unit, QString("U"));
        QCOMPARE(r->timeNs, morning);

        QByteArray truncated("Meas, 0, 245, 067\xff");
        QVERIFY(!readingFromMeas(Lumatrol::decodeMeasReply(truncated), morning, "U"));
    }

    void formatNames()
    {
        QCOMPARE(formatFromName("csv"), std::optional<Format>(Format::Csv));
        QCOMPARE(formatFromName("jsonl"), std::optional<Format>(Format::JsonLines));
        QCOMPARE(formatFromName("influx"), std::optional<Format>(Format::LineProtocol));
        QVERIFY(!formatFromName("json"));
        for (Format f : {Format::Csv, Format::JsonLines, Format::LineProtocol})
            QCOMPARE(formatFromName(formatName(f)), std::optional<Format>(f));
        QCOMPARE(formatForPath("/tmp/run.jsonl"), Format::JsonLines);
        QCOMPARE(formatForPath("/tmp/run.JSONL"), Format::JsonLines);
        QCOMPARE(formatForPath("/tmp/run.csv"), Format::Csv);
        QCOMPARE(formatForPath("/tmp/run"), Format::Csv);
    }

    void timesAreUtcWithMilliseconds()
    {
        QCOMPARE(isoTime(morning), QString("2026-12-16T08:00:00.123Z"));
        QCOMPARE(isoTime(0), QString("1970-01-01T00:00:00.000Z"));
        QCOMPARE(isoTime(-1), QString("1969-12-31T23:59:59.999Z"));
    }
};

QTEST_GUILESS_MAIN(TestRecordFormats)
#include "tst_recordformats.moc"
