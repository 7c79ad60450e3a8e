// Two clients sharing the real simulator through the real lumatrol-hub, as an operator and a script do: a
// setting made by one reaches the other's controls and alarm rules, and a setting the hub refuses is answered
// so that its sender knows why (the panel's status bar, lumatrolctl's exit status and message).
#include "tests/ctl/ctlprocess.h"
#include "tests/hub/hubclient.h"
#include "tests/hub/simandhub.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include "alarms/alarms.h"
#include "panel/app/panelconstants.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const QString simAddress = Loopback::hubSharing[0];
const QString hubAddress = Loopback::hubSharing[1];
const QString refusedReason =
    QStringLiteral("the hub takes settings only from its --control addresses, not from 127.0.0.1");

// Out of lock one second after the optical level leaves its set point, as the monitor below is told too.
Alarms::Settings quickAlarms()
{
    Alarms::Settings settings;
    settings.delayMs = 1000;
    return settings;
}

// Grabs the handle, drags it by the offset and lets go, as an operator does.
void dragHandle(QSlider *slider, const QPoint &offset)
{
    const QPoint from = sliderHandleCentre(slider);
    const QPoint to = from + offset;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
}
} // namespace

class TestHubSharing : public QObject, private SimAndHub
{
    Q_OBJECT

public:
    TestHubSharing() : SimAndHub(simAddress, hubAddress) {}

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Panel::settingsOrganization, Panel::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

    void cleanup() { QCOMPARE(stopBoth(), 0); }

    // A script sets a set point the unit cannot reach (its optics give 4.2 V at most) and a frequency: the
    // panel's controls show both without echoing them to the unit, and the panel and a monitor --alarms
    // judge the lock against the new set point, not the one they had read before.
    void settingsChangedElsewhereReachEveryClient()
    {
        QVERIFY(startBoth());
        auto window = makePanel();
        window->session().watch().setAlarmSettings(quickAlarms());
        window->show();
        connectEthernet(window.get(), hubAddress);
        auto *opticalSetPoint = child<QSlider>(window.get(), "OpticalPowerSP");
        QVERIFY(waitUntil([&] { return opticalSetPoint->value() == 250; }));

        QTemporaryDir dir;
        CtlProcess monitor;
        monitor.start({"--host", hubAddress, "monitor", "--alarms", "--alarm-delay", "1", "--duration", "6",
                       "--output", dir.filePath("readings.csv")});
        // Its first records follow its first settings read.
        QVERIFY(waitUntil([&] {
            QFile records(dir.filePath("readings.csv"));
            return records.open(QIODevice::ReadOnly) && records.readAll().count('\n') >= 3;
        }));

        for (const QStringList &setting :
             {QStringList{"optical", "5"}, QStringList{"frequency", "123.456"}}) {
            const CtlResult set = runCtl(QStringList{"--host", hubAddress, "set"} + setting);
            QCOMPARE(set.exitCode, 0);
            QCOMPARE(set.err, QString());
        }
        QVERIFY(waitUntil([&] { return opticalSetPoint->value() == 500; }));
        QVERIFY(waitUntil(
            [&] { return child<QDoubleSpinBox>(window.get(), "FrequencySetting")->value() == 123.456; }));
        QCOMPARE(window->session().watch().alarms().setPoints().opticalV(), 5.0);
        QVERIFY(
            waitUntil([&] { return window->session().watch().alarms().isActive(Alarms::Kind::OutOfLock); }));
        const QString panelAlarm = window->session().watch().alarms().activeTexts().join('\n');
        QVERIFY2(panelAlarm.contains("set point 5.00 V"), qPrintable(panelAlarm));

        QVERIFY(monitor.waitForFinished());
        QCOMPARE(monitor.exitCode(), 0);
        QVERIFY2(monitor.err().contains("alarm: out of lock") && monitor.err().contains("set point 5.00 V") &&
                     !monitor.err().contains("set point 2.50 V"),
                 qPrintable(monitor.err()));
        // Each setting reached the unit once, from the script: the panel echoed neither.
        QCOMPARE(sim->logLines("RX OpticalSP").size(), 1);
        QCOMPARE(sim->logLines("RX SetFreq").size(), 1);
    }

    // Who is told, and what it costs the unit: a burst of settings is one Status query, sent to the client
    // that reads settings and not to one that never asked for them; a client whose own setting is followed
    // by its own Status gets that answer only.
    void settingsAreAnnouncedOncePerBurstToTheClientsThatReadThem()
    {
        QVERIFY(startBoth());
        HubClient reader, logger, setter;
        for (HubClient *client : {&reader, &logger, &setter})
            QVERIFY(client->connectTo(hubAddress));
        QVERIFY(reader.ask("Status").contains(", 250, "));
        QVERIFY(logger.ask("Meas").startsWith("Meas"));
        const int statusQueries = sim->logLines("RX Status").size();

        setter.send("OpticalSP 301\r\nOpticalSP 302\r\nOpticalSP 303\r\nSetFreq 99.5\r\n");
        QVERIFY(reader.waitForFrames(2));
        QVERIFY2(reader.frames().at(1).contains(", 303, ") && reader.frames().at(1).contains(", 099500000, "),
                 reader.frames().at(1).constData());
        QTest::qWait(3 * 100); // room for a second announcement, were there one
        QCOMPARE(sim->logLines("RX Status").size(), statusQueries + 1);
        QCOMPARE(replyLetters(reader.frames()), QByteArray("SS"));
        QCOMPARE(replyLetters(logger.frames()), QByteArray("M"));
        QCOMPARE(setter.frameCount(), 0);

        reader.send("OpticalSP 304\r\nStatus\r\n");
        QVERIFY(reader.waitForFrames(3));
        QVERIFY(reader.frames().at(2).contains(", 304, "));
        QTest::qWait(3 * 100);
        QCOMPARE(replyLetters(reader.frames()), QByteArray("SSS"));
    }

    // Through a hub that takes settings from no loopback address: lumatrolctl says why with exit 9, with and
    // without --verify, and the panel says so in its status bar and puts the slider back where the unit is.
    void aRefusedSettingIsAnsweredToItsSender()
    {
        QVERIFY(startBoth({}, {"--control", "10.0.0.0/8"}));
        for (const QStringList &options : {QStringList{}, QStringList{"--verify"}}) {
            const CtlResult set = runCtl(QStringList{"--host", hubAddress, "set", "optical", "2"} + options);
            QCOMPARE(set.exitCode, 9);
            QCOMPARE(set.err, "lumatrolctl: set optical: refused by lumatrol-hub: " + refusedReason + "\n");
        }

        auto window = makePanel();
        window->show();
        connectEthernet(window.get(), hubAddress);
        auto *opticalSetPoint = child<QSlider>(window.get(), "OpticalPowerSP");
        QVERIFY(waitUntil([&] { return opticalSetPoint->value() == 250; }));
        dragHandle(opticalSetPoint, QPoint(0, -60));
        QVERIFY(opticalSetPoint->value() != 250);
        const QStatusBar *statusBar = window->statusBar();
        QVERIFY(waitUntil([&] { return statusBar->currentMessage().contains(refusedReason); }));
        QVERIFY2(statusBar->currentMessage().startsWith("Not set (optical "),
                 qPrintable(statusBar->currentMessage()));
        QVERIFY(waitUntil([&] { return opticalSetPoint->value() == 250; }));

        // A field too: the typed frequency goes back to the unit's once the refusal has come.
        auto *frequency = child<QDoubleSpinBox>(window.get(), "FrequencySetting");
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        frequency->setFocus();
        QVERIFY(waitUntil([&] { return frequency->hasFocus(); }));
        QTest::keyClick(frequency, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(frequency, QString("99.5").replace('.', QLocale().decimalPoint()));
        QTest::keyClick(frequency, Qt::Key_Return);
        QVERIFY(waitUntil(
            [&] { return statusBar->currentMessage().startsWith("Not set (frequency 99.500 MHz)"); }));
        QVERIFY(waitUntil([&] { return frequency->value() == 80.0; }));
        QCOMPARE(sim->logLines("RX OpticalSP").size() + sim->logLines("RX SetFreq").size(), 0);
    }
};

QTEST_MAIN(TestHubSharing)
#include "tst_hubsharing.moc"
