// Settings snapshots: the shared file format read and written back byte for byte, the files refused before
// anything is sent (cases shared with the Python module), the order and the lines of a restore, and the
// comparison with its tolerances.
#include "protocol/replies.h"
#include "setpoints/setpoints.h"
#include "setpoints/snapshot.h"

#include <QFile>
#include <QtTest>

using namespace SetPoints;

namespace
{
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cases of one kind, each split at its tabs.
QList<QStringList> cases(const QString &kind)
{
    QList<QStringList> found;
    const QList<QByteArray> lines = fileBytes(QStringLiteral(SNAPSHOT_CASES)).split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.first() == kind)
            found << fields.mid(1);
    }
    return found;
}

Lumatrol::StatusReply status(const QString &text)
{
    return Lumatrol::decodeStatusReply(text.toLatin1() + '\xff');
}
} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void sharedFileIsReadAndWrittenBackByteForByte()
    {
        const QByteArray shared = fileBytes(QStringLiteral(SNAPSHOT_FILE));
        const SnapshotFile read = readSnapshot(shared);
        QVERIFY2(read.snapshot, qPrintable(read.problem));
        QCOMPARE(read.snapshot->settings.value("optical"), 250);
        QCOMPARE(read.snapshot->notReadBack.value("tune"), std::optional<qint64>(0));
        QCOMPARE(snapshotJson(*read.snapshot), shared);
    }

    void snapshotOfAStatusReplyHoldsEverySettingItCarries()
    {
        const QDateTime time = QDateTime::fromString("2027-01-03T12:00:00.125Z", Qt::ISODateWithMs);
        Snapshot taken =
            snapshotOf("LUMA100 FW 1.2.3",
                       status("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512"), time);
        QCOMPARE(taken.settings.size(), readBackSettings().size());
        QCOMPARE(taken.notReadBack.size(), 2);
        QVERIFY(!taken.notReadBack.value("phase"));
        // With the panel's phase and tune, it is the shared file.
        taken.notReadBack["phase"] = 90;
        taken.notReadBack["tune"] = 0;
        QCOMPARE(snapshotJson(taken), fileBytes(QStringLiteral(SNAPSHOT_FILE)));
    }

    void filesAreCheckedWhole_data()
    {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QByteArray>("json");
        for (const QStringList &c : cases("read"))
            QTest::newRow(qPrintable(c.at(1))) << c.at(0) << c.at(2).toUtf8();
        QTest::newRow("larger than a snapshot can be")
            << "file" << QByteArray(int(snapshotFileLimitBytes) + 1, ' ');
    }

    void filesAreCheckedWhole()
    {
        QFETCH(QString, verdict);
        QFETCH(QByteArray, json);
        const SnapshotFile read = readSnapshot(json);
        QCOMPARE(read.snapshot     ? QStringLiteral("ok")
                 : read.outOfRange ? QStringLiteral("range")
                                   : QStringLiteral("file"),
                 verdict);
        QCOMPARE(read.problem.isEmpty(), verdict == "ok");
    }

    void restoreSendsWhatDiffersInASafeOrder_data()
    {
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("lines");
        int n = 0;
        for (const QStringList &c : cases("plan"))
            QTest::newRow(qPrintable(QStringLiteral("plan %1").arg(++n)))
                << c.at(0) << c.at(1).toUtf8() << c.at(2);
    }

    void restoreSendsWhatDiffersInASafeOrder()
    {
        QFETCH(QString, statusText);
        QFETCH(QByteArray, json);
        const SnapshotFile read = readSnapshot(json);
        QVERIFY2(read.snapshot, qPrintable(read.problem));
        QStringList sent;
        for (const RestoreLine &line : restorePlan(*read.snapshot, status(statusText)))
            sent << line.line;
        QTEST(sent.isEmpty() ? QStringLiteral("-") : sent.join(QLatin1String(" | ")), "lines");
    }

    void differencesBeyondTheirTolerance_data()
    {
        QTest::addColumn<QString>("tolerance"); // NAME=STEPS, or empty
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("without tolerance every step counts")
            << "" << QStringList{"optical: file 2.50 V, unit 2.52 V", "amplitude: file 500, unit 512"};
        QTest::newRow("within the tolerance is the same")
            << "optical=2" << QStringList{"amplitude: file 500, unit 512"};
        QTest::newRow("beyond it differs")
            << "optical=1"
            << QStringList{"optical: file 2.50 V, unit 2.52 V", "amplitude: file 500, unit 512"};
    }

    void differencesBeyondTheirTolerance()
    {
        QFETCH(QString, tolerance);
        Snapshot file = snapshotOf(
            "", status("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0500"), QDateTime());
        QMap<QString, qint64> tolerances;
        if (!tolerance.isEmpty())
            tolerances.insert(tolerance.section('=', 0, 0), tolerance.section('=', 1).toLongLong());
        QStringList lines;
        for (const Difference &d :
             differences(file, status("Status, 0, c, 1, 050, 020, 252, 075, 040, 015, 080000000, 0, 0512"),
                         tolerances))
            lines << differenceLine(d);
        QTEST(lines, "lines");
    }

    void aReplyCutShortDiffersInWhatItDidNotReport()
    {
        const Snapshot file = snapshotOf(
            "", status("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512"), QDateTime());
        const QVector<Difference> found =
            differences(file, status("Status, 0, c, 1, 050, 020, 250, 075, 040, 015"));
        QCOMPARE(found.size(), 2);
        QCOMPARE(differenceLine(found.last()), QStringLiteral("amplitude: file 512, unit not reported"));
    }
};

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
