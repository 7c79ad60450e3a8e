// Record files read back, as the trend window opens them: both formats the programs write, a run cut short,
// and files that are no record.

#include "recording/formats.h"
#include "recording/recordfile.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace Recording;

namespace
{
Reading reading(qint64 ms, double optical, char status, const QString &unit = QString())
{
    Reading r;
    r.timeNs = ms * 1000000;
    r.opticalV = optical;
    r.rfLevelPct = 67;
    r.phaseDeg = 90;
    r.status = status;
    r.unit = unit;
    return r;
}

// The readings as a file in this format holds them, written by the recording library itself.
QByteArray written(const QVector<Reading> &readings, Format format)
{
    QByteArray bytes = headerLine(format);
    for (const Reading &r : readings)
        bytes += recordLine(r, format);
    return bytes;
}

const qint64 morning = 1797408000123; // 2026-12-16T08:00:00.123Z
} // namespace

class TestRecordFile : public QObject
{
    Q_OBJECT

private slots:
    void whatTheProgramsWriteReadsBack_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("CSV") << int(Format::Csv);
        QTest::newRow("JSON lines") << int(Format::JsonLines);
    }

    void whatTheProgramsWriteReadsBack()
    {
        QFETCH(int, format);
        const QVector<Reading> readings{reading(morning, 2.45, '0', "LUMA100 FW 1.2.3"),
                                        reading(morning + 100, 0.05, 'E', "LUMA100 FW 1.2.3"),
                                        reading(morning + 200, 3.10, '\x07', "LUMA100 FW 1.2.3"),
                                        reading(morning + 300, 3.10, ',', "LUMA100 FW 1.2.3")};
        RecordFile file;
        QString error;
        QVERIFY2(parseRecords(written(readings, Format(format)), &file, &error), qPrintable(error));
        QCOMPARE(file.readings.size(), readings.size());
        for (int i = 0; i < readings.size(); ++i) {
            QCOMPARE(file.readings[i].timeNs, readings[i].timeNs);
            QCOMPARE(file.readings[i].opticalV, readings[i].opticalV);
            QCOMPARE(file.readings[i].status, readings[i].status);
        }
        QCOMPARE(file.note, QString());
        if (Format(format) == Format::JsonLines)
            QCOMPARE(file.unit, QStringLiteral("LUMA100 FW 1.2.3"));
    }

    void whatIsLeftOutOrRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("readings"); // -1: refused
        QTest::addColumn<QString>("message");

        const QByteArray csv =
            written({reading(morning, 2.45, '0'), reading(morning + 100, 2.46, '0')}, Format::Csv);
        const QByteArray jsonl =
            written({reading(morning, 2.45, '0'), reading(morning + 100, 2.46, '0')}, Format::JsonLines);
        QTest::newRow("CSV with its last line cut short")
            << csv + "2026-12-16T08:00:00.3" << 2 << "the last line was cut short and is left out";
        QTest::newRow("JSON lines with the last line cut short")
            << jsonl + "{\"optical_v\":2.4" << 2 << "the last line was cut short and is left out";
        QTest::newRow("a line that is no reading among good ones")
            << csv + "yesterday,2.4,67,90,0\n"
            << 2 << "1 lines do not read as a reading and are left out";
        QTest::newRow("CSV with other columns is refused")
            << QByteArray("time,voltage,current\n2026-12-16T08:00:00.123Z,1,2\n") << -1
            << "not a record file: its columns are time,voltage,current, a record's are "
               "time,optical_v,rf_level_pct,phase_deg,status";
        QTest::newRow("JSON that holds no reading is refused")
            << QByteArray("{\"name\":\"x\"}\n") << -1 << "not a record file: no line reads as a reading";
        QTest::newRow("random bytes are refused in printable words") << [] {
            QRandomGenerator random(33);
            QByteArray bytes(100000, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            return bytes;
        }() << -1 << "not a record file: its first line is not text";
        QTest::newRow("a first line without an end is refused without being held")
            << QByteArray(2 * 1024 * 1024, 'x') << -1
            << "not a record file: its first line is longer than any record's";
        QTest::newRow("an infinite optical level is a gap")
            << csv + "2026-12-16T08:00:00.323Z,inf,67,90,0\n"
            << 3
            << "1 readings with an optical level that is not a number or beyond +-1000 V are shown as gaps";
        QTest::newRow("an optical level of 1e308 V is a gap")
            << jsonl + "{\"time\":\"2026-12-16T08:00:00.323Z\",\"optical_v\":1e308,\"rf_level_pct\":67,"
                       "\"phase_deg\":90,\"status\":\"0\"}\n"
            << 3
            << "1 readings with an optical level that is not a number or beyond +-1000 V are shown as gaps";
        QTest::newRow("an RF level beyond what the trend draws is clipped")
            << csv + "2026-12-16T08:00:00.323Z,2.4,99999,90,0\n"
            << 3 << "1 RF levels or phases beyond +-32767 are clipped to it";
        QTest::newRow("an empty file is refused") << QByteArray() << -1 << "it holds no readings";
        QTest::newRow("a header alone is no reading either")
            << QByteArray(headerLine(Format::Csv)) << 0 << "";
    }

    void whatIsLeftOutOrRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, readings);
        QFETCH(QString, message);
        RecordFile file;
        QString error;
        const bool read = parseRecords(bytes, &file, &error);
        QCOMPARE(read, readings >= 0);
        if (!read) {
            QCOMPARE(error, message);
            return;
        }
        QCOMPARE(file.readings.size(), readings);
        QCOMPARE(file.note, message);
        for (const Reading &r : file.readings)
            QVERIFY(std::isnan(r.opticalV) || std::fabs(r.opticalV) < 10);
    }

    // The hub keeps its alarms and its audit of settings beside the readings in JSON lines; they read back
    // as alarms, and as nothing, not as lines that are no reading.
    void alarmsBesideTheReadings()
    {
        QByteArray bytes = recordLine(reading(morning, 2.45, '0', "U"), Format::JsonLines);
        bytes += alarmLine(
            {(morning + 50) * 1000000, "out of lock", true, "out of lock: optical 1.00 V", "U", QString()},
            Format::JsonLines);
        bytes += settingLine({(morning + 60) * 1000000, "127.0.0.5:4000", "127.0.0.5", "OpticalSP 310",
                              "optical", "2.50 V", "3.10 V", QString(), "U", QString()},
                             Format::JsonLines);
        bytes += recordLine(reading(morning + 100, 1.0, '0', "U"), Format::JsonLines);
        QCOMPARE(alarmLine({morning * 1000000, "out of lock", true, "x", "U", QString()}, Format::Csv),
                 QByteArray());
        RecordFile file;
        QString error;
        QVERIFY2(parseRecords(bytes, &file, &error), qPrintable(error));
        QCOMPARE(file.readings.size(), 2);
        QCOMPARE(file.alarms.size(), 1);
        QCOMPARE(file.alarms[0].kind, QStringLiteral("out of lock"));
        QVERIFY(file.alarms[0].active);
        QCOMPARE(file.alarms[0].timeNs, (morning + 50) * 1000000);
        QCOMPARE(file.note, QString());
    }

    void onlyTheLastReadingsAreKeptOfAHugeFile()
    {
        QVector<Reading> readings;
        for (int i = 0; i < 50; ++i)
            readings.append(reading(morning + i * 100, i / 10.0, '0'));
        RecordFile file;
        QString error;
        QVERIFY(parseRecords(written(readings, Format::Csv), &file, &error, 20));
        QCOMPARE(file.readings.size(), 20);
        QCOMPARE(file.readings.first().timeNs, (morning + 3000) * 1000000);
        QCOMPARE(file.note, QStringLiteral("only the last 20 readings are kept"));
    }

    void recordTimes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("ms"); // -1: refused
        QTest::newRow("the records' own form") << QByteArray("2026-12-16T08:00:00.123Z") << morning;
        QTest::newRow("leap year day") << QByteArray("2024-02-29T23:59:59.999Z") << qint64(1709251199999);
        QTest::newRow("another zone") << QByteArray("2026-12-16T09:00:00.123+01:00") << morning;
        QTest::newRow("no zone is refused") << QByteArray("2026-12-16T08:00:00.123") << qint64(-1);
        QTest::newRow("month 13 is refused") << QByteArray("2026-13-16T08:00:00.123Z") << qint64(-1);
    }

    void recordTimes()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, ms);
        qint64 parsed = -1;
        QCOMPARE(parseRecordTime(text, &parsed), ms >= 0);
        if (ms >= 0)
            QCOMPARE(parsed, ms);
    }
};

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
