// The Ethernet link against a fake unit on loopback: what link-up sends, the button, LED and log, refused and
// doubled attempts, the unit hanging up, and the window closing with the link up.

#include "panel/app/panelconstants.h"
#include "tests/support/fakeunit.h"
#include "tests/support/loopback.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTcpSocket>
#include <QtTest>

namespace
{
const QString greyLed = QStringLiteral(":/images/LED_Grey.png");
const QString greenLed = QStringLiteral(":/images/LED_Green.png");

int logLines(MainWindow *window, const QString &line)
{
    const QString log = child<QPlainTextEdit>(window, "DebugOut")->toPlainText();
    return int(log.split('\n').count(line));
}

// Waits until a connection attempt of our own to host is refused. The panel's attempt, started earlier on the
// same event loop, has been refused by then too.
bool waitUntilRefused(const QString &host)
{
    QTcpSocket probe;
    probe.connectToHost(host, Lumatrol::unitTcpPort);
    return waitUntil([&] { return probe.state() == QAbstractSocket::UnconnectedState; }) &&
           probe.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

class TestEthernetLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Panel::settingsOrganization, Panel::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

    void everyLinkUpQueriesOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("connections");

        QTest::newRow("one connection") << Loopback::ethernetLink[0] << 1;
        QTest::newRow("connect, disconnect and connect again in one run") << Loopback::ethernetLink[1] << 3;
    }

    // Link-up sends "?" then "Status" and nothing else before the first poll; a signal connected twice would
    // repeat them from the second connection on.
    void everyLinkUpQueriesOnce()
    {
        QFETCH(QString, host);
        QFETCH(int, connections);

        FakeUnit unit(host);
        QVERIFY(unit.isListening());
        auto window = makePanel();
        auto *button = child<QPushButton>(window.get(), "EthernetConnect");
        QTimer *poll = window->session().pollTimer();

        for (int n = 1; n <= connections; ++n) {
            connectEthernet(window.get(), host);
            // The first poll follows everything that link-up wrote.
            QTRY_VERIFY(countLines(unit.lines(), "Meas") >= 1);
            const QList<QByteArray> lines = unit.lines();
            QCOMPARE(lines.mid(0, 2), (QList<QByteArray>{"?\r\n", "Status\r\n"}));
            QCOMPARE(countLines(lines, "?"), 1);
            QCOMPARE(countLines(lines, "Status"), 1);
            QCOMPARE(countLines(lines, "Meas"), lines.size() - 2);
            QCOMPARE(unit.connectionCount(), n);
            QVERIFY(window->session().ethernetConnected());
            QCOMPARE(button->text(), QStringLiteral("Disconnect"));
            QCOMPARE(logLines(window.get(), "Ethernet conn"), n);
            QVERIFY(poll->isActive());
            QCOMPARE(poll->interval(), Lumatrol::pollIntervalMs);

            button->click();
            QVERIFY(!poll->isActive());
            QTRY_VERIFY(!window->session().ethernetConnected());
            QCOMPARE(button->text(), QStringLiteral("Connect"));
            QTRY_VERIFY(!unit.hasClient());
            unit.clearReceived();
        }
    }

    // The second click gives the first attempt up for a fresh one; one link comes up.
    void twoClicksBeforeLinkUpMakeOneLink()
    {
        FakeUnit unit(Loopback::ethernetLink[2]);
        auto window = makePanel();
        connectEthernet(window.get(), Loopback::ethernetLink[2]);
        child<QPushButton>(window.get(), "EthernetConnect")->click();

        QTRY_VERIFY(countLines(unit.lines(), "Meas") >= 1);
        QTRY_VERIFY(unit.hasClient());
        QCOMPARE(countLines(unit.lines(), "?"), 1);
        QCOMPARE(countLines(unit.lines(), "Status"), 1);
        QCOMPARE(logLines(window.get(), "Ethernet conn"), 1);
        QCOMPARE(child<QPushButton>(window.get(), "EthernetConnect")->text(), QStringLiteral("Disconnect"));
    }

    void refusedAttemptChangesNothingButTheStatusBarAndALaterClickTriesAfresh()
    {
        const QString host = Loopback::ethernetLink[3];
        auto window = makePanel();
        auto *led = child<QLabel>(window.get(), "TCPLED");
        auto *button = child<QPushButton>(window.get(), "EthernetConnect");
        // As left by an earlier link whose unit had answered: a failed attempt must not touch it.
        led->setPixmap(QPixmap(greenLed));
        const QString logBefore = child<QPlainTextEdit>(window.get(), "DebugOut")->toPlainText();

        connectEthernet(window.get(), host);
        QVERIFY(waitUntilRefused(host));
        QCOMPARE(button->text(), QStringLiteral("Connect"));
        QCOMPARE(labelDrawing(led), labelDrawing(led, greenLed));
        QCOMPARE(child<QPlainTextEdit>(window.get(), "DebugOut")->toPlainText(), logBefore);
        QVERIFY(!window->session().ethernetConnected());
        QVERIFY(!window->session().pollTimer()->isActive());
        // The status bar says what became of the click.
        const QString message = child<QStatusBar>(window.get(), "statusBar")->currentMessage();
        QVERIFY2(message.startsWith(host) && message.contains("refused the connection"), qPrintable(message));

        FakeUnit unit(host);
        QVERIFY(unit.isListening());
        button->click();
        QTRY_COMPARE(unit.lines(), (QList<QByteArray>{"?\r\n", "Status\r\n"}));
        QCOMPARE(unit.connectionCount(), 1);
        QCOMPARE(button->text(), QStringLiteral("Disconnect"));
    }

    // The unit hanging up ends the link, but the poll goes on for the serial link's sake, writing nowhere.
    void unitHangingUpEndsTheLinkButNotThePoll()
    {
        FakeUnit unit(Loopback::ethernetLink[4]);
        auto window = makePanel();
        // As the operator who turned reconnecting off sees it.
        window->session().setReconnect(false);
        auto *led = child<QLabel>(window.get(), "TCPLED");
        connectEthernet(window.get(), Loopback::ethernetLink[4]);
        QTRY_VERIFY(window->session().ethernetConnected());
        led->setPixmap(QPixmap(greenLed));
        QTimer *poll = window->session().pollTimer();
        QSignalSpy polls(poll, &QTimer::timeout);

        unit.dropClient();
        QTRY_VERIFY(!window->session().ethernetConnected());
        QCOMPARE(labelDrawing(led), labelDrawing(led, greyLed));
        QCOMPARE(child<QPushButton>(window.get(), "EthernetConnect")->text(), QStringLiteral("Connect"));
        QVERIFY(poll->isActive());

        const QByteArray receivedBefore = unit.received();
        QStringList warnings;
        polls.clear();
        {
            const MessageRecorder recorder;
            QVERIFY(QTest::qWaitFor([&] { return polls.count() >= 2; }, 5000));
            warnings = recorder.warnings();
        }
        QCOMPARE(window->session().commandText(), QStringLiteral("Meas\r\n"));
        // A write to the closed socket would make Qt complain.
        QCOMPARE(warnings, QStringList());
        QCOMPARE(unit.received(), receivedBefore);
        QCOMPARE(unit.connectionCount(), 1);
    }

    // With no link up nothing looks live: the last readouts stay, greyed as for a silent unit; the title no
    // longer names the unit; the controls that send are disabled, so neither a drag nor a key moves a set
    // point the unit would never get. A new link makes it all live again.
    void linkGoneLooksGone_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("operatorDisconnects");
        QTest::newRow("Disconnect") << Loopback::ethernetLink[6] << true;
        QTest::newRow("the unit hangs up") << Loopback::ethernetLink[7] << false;
    }

    void linkGoneLooksGone()
    {
        QFETCH(QString, host);
        QFETCH(bool, operatorDisconnects);
        FakeUnit unit(host);
        QVERIFY(unit.isListening());
        unit.setAnswer([](const QByteArray &line) -> QByteArray {
            if (line == "?")
                return frame(Example::identity);
            if (line == "Status")
                return frame(Example::status);
            return line == "Meas" ? frame(Example::meas) : QByteArray();
        });
        auto window = makePanel();
        const char *readouts[] = {"OpticalPower", "RFLevel",     "OpticalValue", "RFValue",
                                  "PhaseValue",   "PropGainVal", "IntGainVal",   "SysStatusLED"};
        const char *controls[] = {"OpticalPowerSP",   "RFLevelSP", "PhaseSP",   "PropGain",  "IntGain",
                                  "FrequencySetting", "Amplitude", "TuneCB",    "TuneVal",   "OpenLoop",
                                  "ClosedLoop",       "PhaseGain", "ZeroOrder", "FirstOrder"};
        const auto looksLive = [&](bool live) {
            for (const char *name : readouts)
                if (child<QWidget>(window.get(), name)->isEnabled() != live)
                    return false;
            for (const char *name : controls)
                if (child<QWidget>(window.get(), name)->isEnabled() != live)
                    return false;
            return true;
        };
        QVERIFY(looksLive(false));

        connectEthernet(window.get(), host);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver LUMA100 FW 1.2.3"));
        QTRY_COMPARE(child<QLabel>(window.get(), "OpticalValue")->text(), QStringLiteral("2.45"));
        QVERIFY(looksLive(true));

        if (operatorDisconnects)
            child<QPushButton>(window.get(), "EthernetConnect")->click();
        else
            unit.dropClient();
        QTRY_VERIFY(!window->session().ethernetConnected());
        QCOMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver "));
        QVERIFY(looksLive(false));
        QCOMPARE(child<QLabel>(window.get(), "OpticalValue")->text(), QStringLiteral("2.45"));

        auto *setPoint = child<QSlider>(window.get(), "OpticalPowerSP");
        const int before = setPoint->value();
        QTest::keyClick(setPoint, Qt::Key_PageUp);
        QTest::mouseClick(setPoint, Qt::LeftButton, Qt::NoModifier,
                          sliderHandleCentre(setPoint) - QPoint(0, 40));
        QCOMPARE(setPoint->value(), before);

        connectEthernet(window.get(), host);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver LUMA100 FW 1.2.3"));
        QVERIFY(looksLive(true));
    }

    // Teardown stores the host and drops the link without running any link handler on the dying window.
    void closingTheWindowWithTheLinkUp()
    {
        FakeUnit unit(Loopback::ethernetLink[5]);
        auto window = makePanel();
        connectEthernet(window.get(), Loopback::ethernetLink[5]);
        QTRY_VERIFY(unit.lines().size() >= 2);
        QVERIFY(unit.hasClient());

        window->close();
        window.reset();

        QCOMPARE(QSettings(Panel::settingsOrganization, Panel::settingsApplication)
                     .value(Panel::hostSettingsKey)
                     .toString(),
                 Loopback::ethernetLink[5]);
        QTRY_VERIFY(!unit.hasClient());
    }
};

QTEST_MAIN(TestEthernetLink)
#include "tst_ethernetlink.moc"
