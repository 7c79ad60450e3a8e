// The window's Save settings and Restore settings against the real simulator: the file holds the unit's
// settings and the phase the panel sent; a restore shows what it will change, sends nothing when cancelled,
// and only the lines that differ when accepted; a file out of range is refused before anything is sent.
#include "tests/sim/simprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"

#include "panel/link/serialportlist.h"
#include "panel/ui/snapshotactions.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

class TestSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(sim.start(), qPrintable(sim.stderrText()));
        Panel::setSerialPortSourceForTesting([] { return QList<Panel::SerialPortEntry>{}; });
        window = std::make_unique<MainWindow>();
        window->show();
        connectEthernet(window.get(), Loopback::panelSnapshot[0]);
        QTRY_VERIFY(window->session().ethernetConnected());
        window->session().pausePolling();
        actions = window->findChild<Panel::SnapshotActions *>();
        QVERIFY(actions);
        QCOMPARE(child<QAction>(window.get(), "saveSettingsAction")->shortcut(),
                 QKeySequence(QKeySequence::Save));
        QCOMPARE(child<QAction>(window.get(), "restoreSettingsAction")->shortcut(), QKeySequence("Ctrl+R"));
    }

    void cleanupTestCase()
    {
        window.reset();
        QCOMPARE(sim.stop(), 0);
    }

    void saveThenRestoreWhatChanged()
    {
        window->session().send(QStringLiteral("SetPhase 90"));
        const QString path = dir.filePath("bench.json");
        QSignalSpy messages(actions, &Panel::SnapshotActions::message);
        actions->save(path);
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Settings saved to %1").arg(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray json = saved.readAll();
        QVERIFY(json.contains("\"optical\": \"2.50\"") && json.contains("\"phase\": \"90\"") &&
                json.contains("\"tune\": null"));

        window->session().send(QStringLiteral("OpticalSP 310"));
        QTRY_VERIFY(sim.received(0).contains("OpticalSP 310"));

        // Cancelled: only the question for the settings went out.
        int before = sim.received().size();
        QString asked = restoreAnswering(path, QMessageBox::Cancel);
        QCOMPARE(asked, QStringLiteral("optical: 3.10 V -> 2.50 V\nphase: -> 90 deg (not read back)"));
        QCOMPARE(sim.received(before), QStringList{"Status"});

        before = sim.received().size();
        restoreAnswering(path, QMessageBox::Yes);
        QTRY_COMPARE(sim.received(before).join(','),
                     QStringLiteral("Status,OpticalSP 250,SetPhase 90,Status"));
    }

    void fileOutOfRangeIsRefusedBeforeAnythingIsSent()
    {
        const QString path = dir.filePath("bad.json");
        QFile bad(path);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{\"format\": \"lumatrol-settings 1\", \"settings\": {\"optical\": \"9\"}}");
        bad.close();
        const int before = sim.received().size();
        QSignalSpy messages(actions, &Panel::SnapshotActions::message);
        actions->restore(path);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("Not restored, bad.json: optical: 9 is out of range: 0.00 to 5.00 V"));
        // A question sent behind it is the first thing the unit hears: nothing went out before it.
        window->session().send(QStringLiteral("?"));
        QTRY_VERIFY(!sim.received(before).isEmpty());
        QCOMPARE(sim.received(before), QStringList{"?"});
    }

private:
    // Restores from the file, answers the question when it shows, and returns the changes it listed.
    QString restoreAnswering(const QString &path, QMessageBox::StandardButton answer)
    {
        QString asked;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = box->informativeText();
            box->button(answer)->click();
        });
        poll.start(10);
        actions->restore(path);
        [&] { QTRY_VERIFY(!asked.isEmpty()); }();
        return asked;
    }

    SimProcess sim{Loopback::panelSnapshot[0]};
    std::unique_ptr<MainWindow> window;
    Panel::SnapshotActions *actions = nullptr;
    QTemporaryDir dir;
};

QTEST_MAIN(TestSettingsFiles)
#include "tst_settingsfiles.moc"
