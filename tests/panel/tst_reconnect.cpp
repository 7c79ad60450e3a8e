// The panel bringing a lost link back by itself: the policy on in-memory links with the clock in the test's
// hands (waits, what goes out, what ends the attempts, which serial port counts as the same unit), then the
// window against the real simulator stopped and started again, over TCP and over its pseudo-terminal.
#include "tests/sim/simprocess.h"
#include "tests/support/frames.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"

#include "panel/link/serialportlist.h"
#include "panel/session.h"
#include "panel/telemetry/history.h"
#include "unitlink/memorylink.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using UnitLink::MemoryLink;

Q_DECLARE_METATYPE(Panel::SerialPortEntry)

namespace
{
// A session on in-memory links whose reconnect waits the test ends by hand.
struct ReconnectingSession {
    MemoryLink *ethernet = new MemoryLink(QStringLiteral("ethernet"));
    MemoryLink *serial = new MemoryLink(QStringLiteral("serial"));
    Panel::Session session{ethernet, serial};
    QList<int> ethernetWaits;
    QList<int> serialWaits;
    QStringList reports;

    ReconnectingSession()
    {
        session.setReconnect(true);
        session.setReconnectWaitStarter([this](int ms) { ethernetWaits << ms; },
                                        [this](int ms) { serialWaits << ms; });
        QObject::connect(
            &session, &Panel::Session::ethernetReconnecting,
            [this](const QString &host, int ms) { reports << QStringLiteral("%1 in %2").arg(host).arg(ms); });
        QObject::connect(&session, &Panel::Session::ethernetDown, [this] { reports << "ethernet down"; });
        QObject::connect(&session, &Panel::Session::ethernetUp, [this] { reports << "ethernet up"; });
    }

    void waitPasses() { session.ethernetReconnector().wakeUp(); }
};

const UnitLink::Address unitAddress{QStringLiteral("127.0.0.110"), 2101};

Panel::SerialPortEntry port(const QString &name, const QString &serialNumber)
{
    return {name, QStringLiteral("USB Serial Device"), 0x1234, QStringLiteral("cdc_acm"), serialNumber};
}

QStringList trendMarks(const Panel::Session &session)
{
    QStringList texts;
    for (const Panel::TrendEvent &event : session.watch().history().events())
        texts << event.text;
    return texts;
}

} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    // Lost, refused twice, back: the waits double from 0.5 s, the new link asks "?" and "Status" only, and
    // a set point sent before the loss is not sent again.
    void lostEthernetComesBackAfterTheHubsWaits()
    {
        ReconnectingSession unit;
        unit.session.connectEthernet(unitAddress);
        unit.session.pausePolling();
        unit.session.send(QStringLiteral("OpticalSP 250"));
        unit.ethernet->deliver(frame(Example::identity));
        unit.ethernet->takeWritten();
        unit.reports.clear();

        unit.ethernet->lose(QStringLiteral("the unit closed the connection"));
        QVERIFY(unit.session.isReconnectingEthernet());
        for (int refused = 0; refused < 2; ++refused) {
            unit.ethernet->failNextOpen(UnitLink::Failure::Refused, QStringLiteral("refused"));
            unit.waitPasses();
        }
        unit.waitPasses();

        QCOMPARE(unit.ethernetWaits, (QList<int>{500, 1000, 2000}));
        QCOMPARE(unit.reports, (QStringList{"ethernet down", "127.0.0.110 in 500", "127.0.0.110 in 1000",
                                            "127.0.0.110 in 2000", "ethernet up"}));
        QCOMPARE(unit.ethernet->written(), QByteArray("?\r\nStatus\r\n"));
        QVERIFY(unit.session.ethernetConnected() && !unit.session.isReconnectingEthernet());
        QVERIFY(trendMarks(unit.session).contains(QStringLiteral("Ethernet reconnected")));
    }

    void waitsStopGrowingAtTenSecondsAndStartAgainOnceTheUnitAnswers()
    {
        ReconnectingSession unit;
        unit.session.connectEthernet(unitAddress);
        unit.ethernet->lose(QStringLiteral("gone"));
        for (int refused = 0; refused < 6; ++refused) {
            unit.ethernet->failNextOpen(UnitLink::Failure::Refused, QStringLiteral("refused"));
            unit.waitPasses();
        }
        QCOMPARE(unit.ethernetWaits, (QList<int>{500, 1000, 2000, 4000, 8000, 10000, 10000}));

        // Back, but silent: a link that drops at once is not tried again at the shortest wait.
        unit.waitPasses();
        unit.ethernet->lose(QStringLiteral("gone"));
        QCOMPARE(unit.ethernetWaits.last(), 10000);
        unit.waitPasses();
        unit.ethernet->deliver(frame(Example::identity));
        unit.ethernet->lose(QStringLiteral("gone"));
        QCOMPARE(unit.ethernetWaits.last(), 500);
    }

    // Whatever ends the link on the operator's side ends the attempts too.
    void theOperatorEndsTheAttempts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect while waiting") << "disconnect";
        QTest::newRow("reconnecting turned off while waiting") << "turn off";
        QTest::newRow("a link the operator closed is not brought back") << "closed";
    }

    void theOperatorEndsTheAttempts()
    {
        QFETCH(QString, how);
        ReconnectingSession unit;
        unit.session.connectEthernet(unitAddress);
        if (how == "closed") {
            unit.session.disconnectEthernet();
        } else {
            unit.ethernet->lose(QStringLiteral("gone"));
            unit.reports.clear();
            if (how == "disconnect")
                unit.session.disconnectEthernet();
            else
                unit.session.setReconnect(false);
            QCOMPARE(unit.reports, QStringList{"ethernet down"});
        }
        const int opens = unit.ethernet->opens();
        unit.waitPasses();
        QCOMPARE(unit.ethernet->opens(), opens);
        QVERIFY(!unit.session.isReconnectingEthernet() && !unit.session.ethernetConnected());
    }

    void firstConnectionRefusedIsNotRetried()
    {
        ReconnectingSession unit;
        unit.ethernet->failNextOpen(UnitLink::Failure::Refused, QStringLiteral("refused"));
        unit.session.connectEthernet(unitAddress);
        QVERIFY(unit.ethernetWaits.isEmpty() && !unit.session.isReconnectingEthernet());
    }

    // A unit that answers nothing for silentLinkPolls polls is dropped and tried again; one poll fewer is
    // not.
    void silentEthernetLinkIsDroppedAndTriedAgain()
    {
        ReconnectingSession unit;
        unit.session.connectEthernet(unitAddress);
        unit.session.pausePolling();
        for (int i = 1; i < Panel::Session::silentLinkPolls; ++i)
            unit.session.poll();
        QVERIFY(unit.session.ethernetConnected());
        unit.session.poll();
        QVERIFY(!unit.session.ethernetConnected());
        QCOMPARE(unit.ethernetWaits, QList<int>{500});
        QVERIFY(trendMarks(unit.session).contains(QStringLiteral("Ethernet down: the unit fell silent")));
    }

    // The unit is the same one when its device has the same serial number, under whatever name; a device
    // without one only under the same name.
    void sameSerialUnitOnly_data()
    {
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<QList<Panel::SerialPortEntry>>("ports");
        QTest::addColumn<QString>("found");

        QTest::newRow("same serial number under a new name")
            << "A1" << QList<Panel::SerialPortEntry>{port("ttyACM0", "B2"), port("ttyACM1", "A1")}
            << "ttyACM1";
        QTest::newRow("another unit on the old name is not it")
            << "A1" << QList<Panel::SerialPortEntry>{port("ttyACM0", "B2")} << "";
        QTest::newRow("not back yet") << "A1" << QList<Panel::SerialPortEntry>{} << "";
        QTest::newRow("no serial number: the same name, listed or not")
            << "" << QList<Panel::SerialPortEntry>{port("ttyACM1", "")} << "ttyACM0";
    }

    void sameSerialUnitOnly()
    {
        QFETCH(QString, serialNumber);
        QFETCH(QList<Panel::SerialPortEntry>, ports);
        QTEST(Panel::portOfSameUnit(QStringLiteral("ttyACM0"), serialNumber, ports), "found");
    }

    // The port list is read at each attempt: the unit is opened once it is listed again.
    void lostSerialUnitIsOpenedOnceItIsBack()
    {
        QList<Panel::SerialPortEntry> listed{port("ttyACM0", "A1")};
        Panel::setSerialPortSourceForTesting([&listed] { return listed; });
        ReconnectingSession unit;
        QVERIFY(unit.session.openSerial(QStringLiteral("ttyACM0")));
        unit.serial->takeWritten();

        unit.serial->lose(QStringLiteral("the device went away"));
        listed = {port("ttyACM0", "B2")};
        unit.session.serialReconnector().wakeUp();
        QCOMPARE(unit.serial->opens(), 1);
        listed = {port("ttyACM0", "B2"), port("ttyACM3", "A1")};
        unit.session.serialReconnector().wakeUp();

        QCOMPARE(unit.serialWaits, (QList<int>{500, 1000}));
        QVERIFY(unit.session.serialConnected());
        QCOMPARE(unit.serial->written(), QByteArray("?\r\nStatus\r\n"));
        Panel::setSerialPortSourceForTesting({});
    }

    // The real simulator stopped and started again: the LED turns green without a click, the status bar said
    // when the next attempt came, and the new run of the simulator heard nothing but "?", "Status" and polls.
    void windowReconnectsToTheRestartedSimulator_data()
    {
        QTest::addColumn<bool>("overPty");
        QTest::newRow("Ethernet") << false;
        QTest::newRow("pseudo-terminal closed and opened again") << true;
    }

    void windowReconnectsToTheRestartedSimulator()
    {
        QFETCH(bool, overPty);
        const QString address = Loopback::panelReconnect[overPty ? 1 : 0];
        SimProcess sim(address);
        const QString ptyPath = sim.path(QStringLiteral("unit-pty"));
        const QStringList arguments = overPty ? QStringList{"--pty", ptyPath} : QStringList{};
        QVERIFY2(sim.start(arguments), qPrintable(sim.stderrText()));
        Panel::setSerialPortSourceForTesting(
            [ptyPath] { return QList<Panel::SerialPortEntry>{port(ptyPath, QString())}; });
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(window->session().reconnects());
        const char *led = overPty ? "USBLED" : "TCPLED";
        auto *button = child<QPushButton>(window.get(), overPty ? "SerialConnect" : "EthernetConnect");
        if (overPty)
            button->click();
        else
            connectEthernet(window.get(), address);
        QTRY_VERIFY(ledShows(window.get(), led, ":/images/LED_Green.png"));
        window->session().send(QStringLiteral("SetAmp 300"));
        QTRY_VERIFY(sim.received().contains(QStringLiteral("SetAmp 300")));

        QSignalSpy waits(&window->session(), overPty ? &Panel::Session::serialReconnecting
                                                     : &Panel::Session::ethernetReconnecting);
        QCOMPARE(sim.stop(), 0);
        QTRY_VERIFY(ledShows(window.get(), led, ":/images/LED_Red.png"));
        QCOMPARE(button->text(), QStringLiteral("Disconnect"));
        QTRY_VERIFY(!waits.isEmpty());
        const QString target = overPty ? ptyPath : address;
        QCOMPARE(child<QStatusBar>(window.get(), "statusBar")->currentMessage(),
                 QStringLiteral("Reconnecting to %1 in 0.5 s").arg(target));
        QVERIFY2(sim.start(arguments), qPrintable(sim.stderrText()));

        QTRY_VERIFY_WITH_TIMEOUT(ledShows(window.get(), led, ":/images/LED_Green.png"), 15000);
        QTRY_VERIFY(sim.received().count(QStringLiteral("Meas")) >= 3);
        const QStringList heard = sim.received();
        QCOMPARE(heard.mid(0, 2), (QStringList{"?", "Status"}));
        QCOMPARE(heard.mid(2).filter(QRegularExpression("^(?!Meas$)")), QStringList{});
        QCOMPARE(button->text(), QStringLiteral("Disconnect"));

        // Disconnect ends it, and it stays so.
        button->click();
        QTRY_VERIFY(ledShows(window.get(), led, ":/images/LED_Grey.png"));
        QCOMPARE(button->text(), QStringLiteral("Connect"));
        QVERIFY(!window->session().isReconnectingEthernet() && !window->session().isReconnectingSerial());
        Panel::setSerialPortSourceForTesting({});
    }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
