#include "recording/filerecorder.h"
#include "tests/support/stalledfifo.h"
#include "tests/support/wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Recording;

Q_DECLARE_METATYPE(Recording::Format)

namespace
{

Reading reading(int n)
{
    Reading r;
    r.timeNs = (1797408000000 + n) * 1000000;
    r.opticalV = n / 100.0;
    r.rfLevelPct = n;
    r.phaseDeg = n;
    r.status = '0';
    r.unit = QStringLiteral("LUMA100 FW 1.2.3");
    return r;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QByteArray header = "time,optical_v,rf_level_pct,phase_deg,status\n";

} // namespace

// Records appended to a file: whole lines, one CSV header however often a file is appended to.
class TestFileRecorder : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }

    void appendingKeepsOneHeader()
    {
        const QString path = dir.filePath("run.csv");
        for (int run = 0; run < 2; ++run) {
            FileRecorder recorder(Format::Csv);
            QVERIFY2(recorder.open(path), qPrintable(recorder.errorString()));
            QVERIFY(recorder.write(reading(2 * run)));
            QVERIFY(recorder.write(reading(2 * run + 1)));
            QCOMPARE(recorder.recordsWritten(), qint64(2));
            // Each record is on disk as soon as it is written: nothing waits in a buffer.
            QVERIFY(contents(path).endsWith(csvLine(reading(2 * run + 1))));
        }
        QCOMPARE(contents(path), header + csvLine(reading(0)) + csvLine(reading(1)) + csvLine(reading(2)) +
                                     csvLine(reading(3)));
    }

    void formatsWithoutHeader_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("JSON lines") << Format::JsonLines;
        QTest::newRow("line protocol") << Format::LineProtocol;
    }

    void formatsWithoutHeader()
    {
        QFETCH(Format, format);
        const QString path = dir.filePath("run." + formatName(format));
        for (int n = 0; n < 2; ++n) {
            FileRecorder recorder(format);
            QVERIFY(recorder.open(path));
            QVERIFY(recorder.write(reading(n)));
        }
        QCOMPARE(contents(path), recordLine(reading(0), format) + recordLine(reading(1), format));
    }

    void aCutLineIsEndedBeforeNewRecords_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("CSV") << Format::Csv << header + "2026-12-16T08:00:00.000Z,0.";
        QTest::newRow("CSV header without line end") << Format::Csv << header.chopped(1);
        QTest::newRow("JSON lines") << Format::JsonLines << QByteArray("{\"optical_v\":2");
    }

    void aCutLineIsEndedBeforeNewRecords()
    {
        QFETCH(Format, format);
        QFETCH(QByteArray, before);
        const QString path = dir.filePath("cut");
        put(path, before);
        FileRecorder recorder(format);
        QVERIFY2(recorder.open(path), qPrintable(recorder.errorString()));
        QVERIFY(recorder.write(reading(7)));
        QCOMPARE(contents(path), before + "\n" + recordLine(reading(7), format));
    }

    void aFileWithOtherColumnsIsNotAppendedTo()
    {
        const QString path = dir.filePath("other.csv");
        const QByteArray other = "time,temperature\n2026-12-16T08:00:00.000Z,21.5\n";
        put(path, other);
        FileRecorder recorder(Format::Csv);
        QVERIFY(!recorder.open(path));
        QVERIFY(!recorder.isOpen());
        QVERIFY2(recorder.errorString().startsWith(path + ": "), qPrintable(recorder.errorString()));
        QVERIFY2(recorder.errorString().contains("CSV header"), qPrintable(recorder.errorString()));
        QCOMPARE(contents(path), other);
    }

    void aFileThatCannotBeOpenedIsReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "missing/run.csv"
                                        << "No such file or directory";
        QTest::newRow("a folder") << ""
                                  << "";
    }

    void aFileThatCannotBeOpenedIsReported()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const QString fullPath = path.isEmpty() ? dir.path() : dir.filePath(path);
        FileRecorder recorder(Format::Csv);
        QVERIFY(!recorder.open(fullPath));
        QVERIFY2(recorder.errorString().startsWith(fullPath + ": "), qPrintable(recorder.errorString()));
        QVERIFY2(recorder.errorString().contains(reason), qPrintable(recorder.errorString()));
    }

    // The file size limit stands for a disk that fills up: the record that crosses it is written part-way,
    // then fails. The part is taken back, the cause named, and once there is room again the next record
    // starts a line of its own.
    void aRecordCutShortIsTakenBack()
    {
        const QString path = dir.filePath("full.csv");
        FileRecorder recorder(Format::Csv);
        QVERIFY2(recorder.open(path), qPrintable(recorder.errorString()));
        QVERIFY(recorder.write(reading(0)));
        const QByteArray before = contents(path);

        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(before.size() + 10); // room for part of the next record only
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool written = recorder.write(reading(1));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written);
        QCOMPARE(recorder.errorString(), path + ": File too large");
        QCOMPARE(contents(path), before);
        QVERIFY(recorder.write(reading(2)));
        QCOMPARE(contents(path), before + csvLine(reading(2)));
    }

    void aDeviceThatTakesNothingIsNamedForIt()
    {
        FileRecorder recorder(Format::JsonLines);
        QVERIFY2(recorder.open("/dev/full"), qPrintable(recorder.errorString()));
        QVERIFY(!recorder.write(reading(1)));
        QCOMPARE(recorder.errorString(), QString("/dev/full: No space left on device"));
    }

    // Opening a FIFO for writing waits for a reader; the recorder does not wait, so no signal is ever caught
    // in the wait. With a reader, records go through it.
    void aFifoNeedsItsReaderFirst()
    {
        const QString path = dir.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        FileRecorder unread(Format::Csv);
        QVERIFY(!unread.open(path));
        QCOMPARE(unread.errorString(), path + ": no program reads this FIFO; start its reader first");

        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        FileRecorder recorder(Format::Csv);
        QVERIFY2(recorder.open(path), qPrintable(recorder.errorString()));
        QVERIFY(recorder.write(reading(3)));
        QByteArray got(4096, '\0');
        const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        QCOMPARE(got.left(int(n)), header + csvLine(reading(3)));
    }

    // A FIFO whose reader has stopped reading: no write waits for it. Records wait, whole, up to the bound,
    // then whole records are dropped, and said so once with their count when the reader catches up. The
    // reader gets only whole lines, and records go straight through again afterwards.
    void aFifoReaderThatFallsBehindHoldsNothingUp()
    {
        const QString path = dir.filePath("slow.csv");
        StalledFifo fifo(path); // the smallest pipe: full after a few dozen lines
        QVERIFY(fifo.isOpen());
        FileRecorder recorder(Format::Csv);
        recorder.setHoldLimit(2048);
        QSignalSpy dropped(&recorder, &FileRecorder::recordsDropped);
        QVERIFY2(recorder.open(path), qPrintable(recorder.errorString()));

        constexpr int records = 300; // far more than the pipe and the bound take
        for (int n = 0; n < records; ++n)
            QVERIFY(recorder.write(reading(n)));
        QVERIFY(recorder.heldRecords() > 0);
        QCOMPARE(dropped.size(), 0); // the episode goes on while the reader does not read

        QVERIFY(waitUntil([&] {
            fifo.readAll();
            return recorder.heldRecords() == 0 && !dropped.isEmpty();
        }));
        QVERIFY(recorder.write(reading(records)));
        fifo.readAll();

        QCOMPARE(dropped.size(), 1);
        const qint64 droppedCount = dropped.first().first().toLongLong();
        QByteArray expected = header;
        const int through = records - int(droppedCount);
        for (int n = 0; n < through; ++n)
            expected += csvLine(reading(n));
        expected += csvLine(reading(records));
        QVERIFY2(through > 20 && droppedCount > 100, qPrintable(QString::number(droppedCount)));
        QCOMPARE(fifo.received(), expected);
    }

    // lumatrolctl monitor | head -3: the reader of standard output goes away, which is no fault of the
    // records.
    void aReaderThatLeftIsToldFromAFault()
    {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        const int savedOutput = ::dup(STDOUT_FILENO);
        const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
        std::fflush(stdout);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        ::close(ends[0]);

        FileRecorder recorder(Format::Csv);
        const bool opened = recorder.openStandardOutput();
        const bool written = recorder.write(reading(1));

        std::fflush(stdout);
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
        std::signal(SIGPIPE, previousHandler);
        QVERIFY(opened);
        QVERIFY(!written);
        QVERIFY(recorder.readerGone());
        QVERIFY2(recorder.errorString().startsWith("standard output: "), qPrintable(recorder.errorString()));

        const QString path = dir.filePath("missing/run.csv");
        FileRecorder unopened(Format::Csv);
        QVERIFY(!unopened.open(path));
        QVERIFY(!unopened.readerGone());
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestFileRecorder)
#include "tst_filerecorder.moc"
