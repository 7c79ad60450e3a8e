#include "recording/filerecorder.h"
#include "recording/recorder.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/frames.h"
#include "tests/support/linkedpanel.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString timePattern = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");

} // namespace

// lumatrol-driver --record: the Meas reading that answers each poll goes to the file, the window unchanged.
class TestPanelRecord : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }

    void readingsTheWindowShowsAreRecorded_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("CSV") << "panel.csv"
                             << QStringList{"time,optical_v,rf_level_pct,phase_deg,status",
                                            "^" + timePattern + ",2.45,67,90,0$",
                                            "^" + timePattern + ",0.05,100,180,E$"};
        QTest::newRow("JSON lines")
            << "panel.jsonl"
            << QStringList{
                   "^\\{\"firmware\":\"1.2.3\",\"kind\":\"reading\",\"model\":\"LUMA100\",\"optical_v\":2.45,"
                   "\"phase_deg\":90,\"rf_level_pct\":67,\"status\":\"0\",\"status_code\":0,\"time\":\"" +
                       timePattern +
                       "\",\"unit\":\"LUMA100 FW 1.2.3\",\"unit_name\":\"127\\.0\\.0\\.\\d+:2101\"\\}$",
                   "^\\{\"firmware\":\"1.2.3\",\"kind\":\"reading\",\"model\":\"LUMA100\",\"optical_v\":0.05,"
                   "\"phase_deg\":180,\"rf_level_pct\":100,\"status\":\"E\",\"status_code\":-1,\"time\":\"" +
                       timePattern +
                       "\",\"unit\":\"LUMA100 FW 1.2.3\",\"unit_name\":\"127\\.0\\.0\\.\\d+:2101\"\\}$"};
    }

    void readingsTheWindowShowsAreRecorded()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        const QString path = dir.filePath(file);
        Recording::FileRecorder recordFile(Recording::formatForPath(path));
        QVERIFY(recordFile.open(path));
        Recording::Recorder recorder(&recordFile);

        LinkedPanel panel(Loopback::panelRecord[0]);
        Panel::Session &session = panel.window->session();
        session.recordReadings(&recorder);
        QVERIFY(panel.link());
        panel.poll()->stop();
        panel.unit.sendFrame(Example::identity);
        // Each poll answered, as the unit answers them. A truncated reply moves the readouts it reaches, but
        // a record holds whole readings only.
        for (const QByteArray &reply :
             {Example::meas, QByteArray("Meas, 1, 300"), QByteArray("Meas, E, 005, 100, 180")}) {
            session.poll();
            panel.unit.sendFrame(reply);
            QVERIFY(panel.settle());
        }
        QCOMPARE(child<QLabel>(panel.window.get(), "OpticalValue")->text(), QString("0.05"));

        const QStringList lines = QString::fromUtf8(contents(path)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            const bool matches = expected.at(i).startsWith('^')
                                     ? QRegularExpression(expected.at(i)).match(lines.at(i)).hasMatch()
                                     : lines.at(i) == expected.at(i);
            QVERIFY2(matches, qPrintable(lines.at(i)));
        }
    }

    // A unit that floods the panel with readings nobody asked for gets one record per poll.
    void oneRecordPerPoll()
    {
        const QString path = dir.filePath(QStringLiteral("flood.csv"));
        Recording::FileRecorder recordFile(Recording::formatForPath(path));
        QVERIFY(recordFile.open(path));
        Recording::Recorder recorder(&recordFile);
        LinkedPanel panel(Loopback::panelRecord[1]);
        panel.window->session().recordReadings(&recorder);
        QVERIFY(panel.link());
        panel.poll()->stop();

        // The lines below the CSV header, which comes with the first record.
        const auto records = [&] {
            return qMax(
                0, QString::fromUtf8(contents(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 1);
        };

        // A poll that left before the timer stopped may still be answered: at most one record for it.
        panel.unit.send(frame(Example::meas).repeated(50));
        QVERIFY(panel.settle());
        const int before = records();
        QVERIFY2(before <= 1, qPrintable(QString::number(before)));
        panel.window->session().poll();
        panel.unit.send(frame(Example::meas).repeated(50));
        QVERIFY(panel.settle());
        QCOMPARE(records(), before + 1);
    }

    // The program itself: the option is listed, and a file it cannot open stops it before the window shows.
    void theOptionAtStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("fileSizeLimitKib");

        QTest::newRow("help lists it") << QStringList{"--help"} << 0 << "--record <FILE>"
                                       << "" << 0;
        QTest::newRow("a folder that does not exist")
            << QStringList{"--record", "/nonexistent-folder/run.csv"} << 1 << ""
            << "lumatrol-driver: cannot record to /nonexistent-folder/run.csv: No such file or directory\n"
            << 0;
        QTest::newRow("Qt's own options still work")
            << QStringList{"-platform", "offscreen", "--record", "/nonexistent-folder/run.csv"} << 1 << ""
            << "cannot record to /nonexistent-folder/run.csv" << 0;
        QTest::newRow("an unknown option") << QStringList{"--recrod", "x.csv"} << 1 << ""
                                           << "recrod" << 0;
        // A file at the file size limit whose last line was cut short: ending that line fails, as any
        // record would, and the signal the limit raises must not end the panel.
        const QString full = dir.filePath("full.csv");
        QByteArray bytes = "time,optical_v,rf_level_pct,phase_deg,status\n2026-12-16T08:00:00.000Z,";
        bytes += QByteArray(1024 - bytes.size(), '0');
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == 1024);
        file.close();
        QTest::newRow("a file at the file size limit")
            << QStringList{"-platform", "offscreen", "--record", full} << 1 << ""
            << "lumatrol-driver: cannot record to " + full + ": File too large\n"
            << 1;
    }

    void theOptionAtStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess panel;
        // Qt would otherwise say on stderr that it picks a runtime folder of its own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", dir.path());
        panel.setProcessEnvironment(environment);
        panel.setProgram(QStringLiteral(LUMATROL_DRIVER_PATH));
        panel.setArguments(arguments);
        QFETCH(int, fileSizeLimitKib);
        if (fileSizeLimitKib > 0)
            limitFileSize(panel, fileSizeLimitKib);
        panel.start();
        QVERIFY(panel.waitForFinished(20000));
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QTEST(panel.exitCode(), "exitCode");
        const QString printed = QString::fromUtf8(panel.readAllStandardOutput());
        const QString errors = QString::fromUtf8(panel.readAllStandardError());
        QVERIFY2(printed.contains(out), qPrintable(printed));
        QVERIFY2(errors.contains(err), qPrintable(errors));
        if (!err.isEmpty())
            QCOMPARE(errors.count('\n'), 1);
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestPanelRecord)
#include "tst_panelrecord.moc"
