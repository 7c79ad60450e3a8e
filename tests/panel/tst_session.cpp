// The panel's conversation with the unit on its own: in-memory links stand for the unit, so every byte the
// session writes and every report it gives can be checked without a window or a socket.

#include "panel/session.h"
#include "tests/support/frames.h"
#include "unitlink/memorylink.h"

#include <QtTest>

using UnitLink::MemoryLink;

Q_DECLARE_METATYPE(UnitLink::Failure)

namespace
{
// A session on two in-memory links, with everything it reports written down in order.
struct SessionOnMemory {
    MemoryLink *ethernet = new MemoryLink(QStringLiteral("ethernet"));
    MemoryLink *serial = new MemoryLink(QStringLiteral("serial"));
    Panel::Session session{ethernet, serial};
    QStringList reports;
    QStringList writes; // which link wrote, in order

    SessionOnMemory()
    {
        QObject::connect(&session, &Panel::Session::identityReceived, [this](const QByteArray &identity) {
            reports << "identity " + QString::fromLatin1(identity);
        });
        QObject::connect(&session, &Panel::Session::statusReceived, [this](const Lumatrol::StatusReply &s) {
            reports << QStringLiteral("status %1 fields").arg(s.fieldsRead);
        });
        QObject::connect(&session, &Panel::Session::measReceived, [this](const Lumatrol::MeasReply &m) {
            reports << QStringLiteral("meas %1").arg(m.optical);
        });
        QObject::connect(&session, &Panel::Session::readoutsStale,
                         [this](bool stale) { reports << (stale ? "stale" : "live"); });
        QObject::connect(&session, &Panel::Session::logLine,
                         [this](const QString &line) { reports << line; });
        QObject::connect(&session, &Panel::Session::hint,
                         [this](const QString &text) { reports << "hint " + text; });
        QObject::connect(&session, &Panel::Session::ethernetDown, [this] { reports << "ethernet down"; });
        QObject::connect(&session, &Panel::Session::serialClosed, [this] { reports << "serial closed"; });
        QObject::connect(&session, &Panel::Session::serialLost, [this] { reports << "serial lost"; });
        QObject::connect(ethernet, &UnitLink::Link::allWritten, [this] { writes << "ethernet"; });
        QObject::connect(serial, &UnitLink::Link::allWritten, [this] { writes << "serial"; });
    }

    // Brings the links up and forgets what link-up wrote and reported.
    void linkUp(bool overEthernet, bool overSerial)
    {
        if (overEthernet)
            session.connectEthernet({QStringLiteral("127.0.0.30"), 2101});
        if (overSerial)
            session.openSerial(QStringLiteral("ttyACM0"));
        session.pausePolling();
        forget();
    }

    void forget()
    {
        ethernet->takeWritten();
        serial->takeWritten();
        reports.clear();
        writes.clear();
    }
};
} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void linkUpAsksIdentityAndSettingsThenPolls_data()
    {
        QTest::addColumn<bool>("overEthernet");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("Ethernet logs its connection") << true << QStringList{"Ethernet conn"};
        QTest::newRow("serial logs nothing") << false << QStringList{};
    }

    void linkUpAsksIdentityAndSettingsThenPolls()
    {
        QFETCH(bool, overEthernet);
        SessionOnMemory unit;
        MemoryLink *link = overEthernet ? unit.ethernet : unit.serial;

        if (overEthernet)
            unit.session.connectEthernet({QStringLiteral("127.0.0.30"), 2101});
        else
            QVERIFY(unit.session.openSerial(QStringLiteral("ttyACM0")));

        QCOMPARE(link->written(), QByteArray("?\r\nStatus\r\n"));
        QVERIFY(unit.session.isPolling());
        QCOMPARE(unit.session.pollTimer()->interval(), 100);
        QTEST(unit.reports, "logged");
        QCOMPARE(overEthernet ? unit.session.ethernetConnected() : unit.session.serialConnected(), true);
    }

    void commandsGoToEveryLinkThatIsUp_data()
    {
        QTest::addColumn<bool>("overEthernet");
        QTest::addColumn<bool>("overSerial");
        QTest::addColumn<bool>("suppress");
        // Each entry is sent as a command; an empty entry sends the command text again as it stands.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("textAfter");

        QTest::newRow("a command goes out once, ended by CR LF")
            << true << false << false << QStringList{"OpticalSP 250"} << QByteArray("OpticalSP 250\r\n")
            << QStringList{"ethernet"} << "OpticalSP 250\r\n";
        QTest::newRow("both links up: serial first, then Ethernet")
            << true << true << false << QStringList{"SetAmp 300"} << QByteArray("SetAmp 300\r\n")
            << QStringList{"serial", "ethernet"} << "SetAmp 300\r\n";
        QTest::newRow("suppressed command sends nothing and keeps its text without CR LF")
            << true << false << true << QStringList{"OpticalSP 250"} << QByteArray() << QStringList{}
            << "OpticalSP 250";
        QTest::newRow("suppression swallows one command only, the next goes out")
            << true << true << true << QStringList{"SetLoop o", "Status"} << QByteArray("Status\r\n")
            << QStringList{"serial", "ethernet"} << "Status\r\n";
        QTest::newRow("the text sent again as it stands gets a second CR LF")
            << true << false << false << QStringList{"Meas", ""} << QByteArray("Meas\r\nMeas\r\n\r\n")
            << QStringList{"ethernet", "ethernet"} << "Meas\r\n\r\n";
        QTest::newRow("no link up: nothing written, CR LF still appended")
            << false << false << false << QStringList{"Meas"} << QByteArray() << QStringList{} << "Meas\r\n";
    }

    void commandsGoToEveryLinkThatIsUp()
    {
        QFETCH(bool, overEthernet);
        QFETCH(bool, overSerial);
        QFETCH(bool, suppress);
        QFETCH(QStringList, commands);
        QFETCH(QByteArray, wire);
        SessionOnMemory unit;
        unit.linkUp(overEthernet, overSerial);

        if (suppress)
            unit.session.armEchoSuppression();
        for (const QString &command : qAsConst(commands)) {
            if (command.isEmpty())
                unit.session.sendCommandText();
            else
                unit.session.send(command);
        }

        if (overEthernet)
            QCOMPARE(unit.ethernet->written(), wire);
        if (overSerial)
            QCOMPARE(unit.serial->written(), wire);
        QTEST(unit.writes, "writes");
        QTEST(unit.session.commandText(), "textAfter");
        QVERIFY(!unit.session.echoSuppressionArmed());
    }

    // Deliveries of link bytes, what the session reports of them, and what its receive buffer holds after.
    void repliesAreRoutedByWhatTheyHold_data()
    {
        QTest::addColumn<QList<QByteArray>>("deliveries");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QByteArray>("buffer");

        QTest::newRow("Meas read whole leaves its fourth field")
            << QList<QByteArray>{frame(Example::meas)} << QStringList{"meas 245"} << QByteArray("090\xff");
        QTest::newRow("a split frame waits for its end byte")
            << QList<QByteArray>{QByteArray(1, '\0') + "Meas, 0, 2", "45, 067, 090\xff"}
            << QStringList{"meas 245"} << QByteArray("090\xff");
        QTest::newRow("two frames in one delivery, each routed in order")
            << QList<QByteArray>{frame(Example::meas) + frame("Meas, 0, 100, 067, 090")}
            << QStringList{"meas 245", "meas 100"} << QByteArray("090\xff");
        QTest::newRow("Status leaves its twelfth field")
            << QList<QByteArray>{frame(Example::status)} << QStringList{"status 12 fields"}
            << QByteArray("0512\xff");
        QTest::newRow("identity leaves the whole frame")
            << QList<QByteArray>{frame(Example::identity)} << QStringList{"identity LUMA100 FW 1.2.3"}
            << Example::identity + '\xff';
        QTest::newRow("Meas behind an identity frame without a start byte is read by its own text")
            << QList<QByteArray>{frame(Example::identity), Example::meas + '\xff'}
            << QStringList{"identity LUMA100 FW 1.2.3", "meas 245"} << QByteArray("090\xff");
        QTest::newRow("Meas with the status byte ? is no identity")
            << QList<QByteArray>{frame("Meas, ?, 083, 056, 090")} << QStringList{"meas 83"}
            << QByteArray("090\xff");
        QTest::newRow("a start byte mid-frame drops what came before it")
            << QList<QByteArray>{QByteArray(1, '\0') + "Meas, 0, 999", frame(Example::meas)}
            << QStringList{"meas 245"} << QByteArray("090\xff");
        QTest::newRow("a frame without keyword is routed nowhere and stays whole")
            << QList<QByteArray>{frame("hello")} << QStringList{} << QByteArray("hello\xff");
    }

    void repliesAreRoutedByWhatTheyHold()
    {
        QFETCH(QList<QByteArray>, deliveries);
        SessionOnMemory unit;
        unit.linkUp(true, false);

        for (const QByteArray &bytes : qAsConst(deliveries))
            unit.ethernet->deliver(bytes);

        QTEST(unit.reports, "reports");
        QTEST(unit.session.receiveBuffer(), "buffer");
    }

    // The echo suppression lasts for one reply: any routed frame ends it, reading with nothing held back
    // does not.
    void routedFrameEndsTheSuppression()
    {
        SessionOnMemory unit;
        unit.linkUp(true, false);

        unit.session.armEchoSuppression();
        unit.session.readReplies();
        QVERIFY(unit.session.echoSuppressionArmed());

        unit.ethernet->deliver(frame(QByteArray()));
        QVERIFY(!unit.session.echoSuppressionArmed());
        QCOMPARE(unit.session.receiveBuffer(), QByteArray("\xff"));
    }

    // Bytes that arrive while a reply is being handled (a handler waiting on the serial port lets the port
    // deliver) are routed after it, never ahead of it.
    void bytesArrivingDuringAReplyWaitTheirTurn()
    {
        SessionOnMemory unit;
        unit.linkUp(false, true);
        bool nested = false;
        QObject::connect(&unit.session, &Panel::Session::statusReceived, [&] {
            if (!std::exchange(nested, true))
                unit.serial->deliver(frame("Meas, 0, 111, 067, 090"));
            unit.reports << "status handled";
        });

        unit.serial->deliver(frame(Example::status) + frame(Example::meas));

        QCOMPARE(unit.reports, (QStringList{"status 12 fields", "status handled", "meas 245", "meas 111"}));
    }

    void withBothLinksUpOnlyEthernetIsRead()
    {
        SessionOnMemory unit;
        unit.linkUp(true, true);

        unit.serial->deliver(frame(Example::meas));
        QCOMPARE(unit.reports, QStringList{});
        unit.ethernet->deliver(frame(Example::meas));
        QCOMPARE(unit.reports, QStringList{"meas 245"});
    }

    // About a second of unanswered polls makes the readouts stale; the next reading makes them live again.
    // Polls that reached no link count for nothing.
    void silentUnitIsNoticedAndItsReturnToo()
    {
        SessionOnMemory unit;
        for (int i = 0; i < 20; ++i)
            unit.session.poll();
        QCOMPARE(unit.reports, QStringList{});

        unit.linkUp(true, false);
        for (int i = 0; i < 9; ++i)
            unit.session.poll();
        QCOMPARE(unit.reports, QStringList{});
        unit.session.poll();
        unit.session.poll();
        // A unit that took the connection and never answered: the status bar gives the likely reason.
        QCOMPARE(unit.reports, (QStringList{"stale",
                                            "hint ethernet does not answer (it may serve one TCP client at a "
                                            "time: is the panel or another client connected?)",
                                            "Unit silent"}));
        QVERIFY(unit.session.unitSilent());

        unit.reports.clear();
        unit.ethernet->deliver(frame(Example::meas));
        QCOMPARE(unit.reports,
                 (QStringList{"live", "hint The unit answers again", "Unit answers again", "meas 245"}));
        QCOMPARE(unit.ethernet->written(), QByteArray("Meas\r\n").repeated(11));
    }

    // A unit that stops reading: polls wait behind what it has not read, a setting only behind far more.
    void unreadBytesHoldPollsBackBeforeSettings_data()
    {
        QTest::addColumn<qint64>("unsent");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("little unsent: both go")
            << qint64(100) << QByteArray("Meas\r\nSetAmp 300\r\n") << QStringList{};
        QTest::newRow("a kilobyte unsent: the poll waits, the setting goes")
            << qint64(1024) << QByteArray("SetAmp 300\r\n") << QStringList{};
        QTest::newRow("64 KiB unsent: the setting is dropped and logged")
            << qint64(64 * 1024) << QByteArray()
            << QStringList{"Ethernet: unit not reading, dropped SetAmp 300"};
    }

    void unreadBytesHoldPollsBackBeforeSettings()
    {
        QFETCH(qint64, unsent);
        SessionOnMemory unit;
        unit.linkUp(true, false);
        unit.ethernet->setUnsentBytes(unsent);

        unit.session.send(QStringLiteral("Meas"));
        unit.session.send(QStringLiteral("SetAmp 300"));

        QTEST(unit.ethernet->written(), "wire");
        QTEST(unit.reports, "logged");
    }

    // The links end by themselves or as asked; the poll keeps running for the other link.
    void linksEnding()
    {
        SessionOnMemory unit;
        unit.linkUp(true, true);
        unit.session.resumePolling();

        unit.ethernet->lose(QStringLiteral("the unit closed the connection"));
        unit.serial->lose(QStringLiteral("the device went away"));
        // The last link lost by itself is an alarm.
        QCOMPARE(unit.reports,
                 (QStringList{"ethernet down", "Alarm: link lost: the device went away", "serial lost"}));
        QVERIFY(!unit.session.ethernetConnected() && !unit.session.serialConnected());
        QVERIFY(unit.session.isPolling());

        unit.reports.clear();
        QVERIFY(unit.session.openSerial(QStringLiteral("ttyACM0")));
        unit.session.closeSerial();
        QCOMPARE(unit.reports, (QStringList{"Alarm over: link up again", "serial closed"}));
    }

    // Every failed attempt says why in the status bar; an address that swallows the attempt also in the log.
    void failedOpensSayWhatMatters_data()
    {
        QTest::addColumn<bool>("overEthernet");
        QTest::addColumn<UnitLink::Failure>("failure");
        QTest::addColumn<QStringList>("reports");

        QTest::newRow("Ethernet refused: a hint")
            << true << UnitLink::Failure::Refused
            << QStringList{
                   "hint ethernet refused the connection: is the unit switched on, and is this its address?"};
        QTest::newRow("Ethernet host unknown: a hint")
            << true << UnitLink::Failure::HostNotFound << QStringList{"hint ethernet: no such host"};
        QTest::newRow("Ethernet timed out: a log line and a hint")
            << true << UnitLink::Failure::TimedOut
            << QStringList{"Ethernet timeout", "hint No answer from ethernet"};
        QTest::newRow("serial busy: the reason as a hint")
            << false << UnitLink::Failure::Busy << QStringList{"hint the reason"};
        QTest::newRow("serial missing: a hint")
            << false << UnitLink::Failure::DeviceMissing
            << QStringList{"hint serial is no longer there: plug the unit in and press Refresh"};
    }

    void failedOpensSayWhatMatters()
    {
        QFETCH(bool, overEthernet);
        QFETCH(UnitLink::Failure, failure);
        SessionOnMemory unit;
        (overEthernet ? unit.ethernet : unit.serial)->failNextOpen(failure, QStringLiteral("the reason"));

        if (overEthernet)
            unit.session.connectEthernet({QStringLiteral("127.0.0.30"), 2101});
        else
            QVERIFY(!unit.session.openSerial(QStringLiteral("ttyACM0")));

        QTEST(unit.reports, "reports");
        QVERIFY(!unit.session.isPolling());
    }

    // What the session keeps for the trend and raises as alarms, on a clock of the test's: one reading per
    // poll in the history, the set points the unit reports and those the panel sends, and an out-of-lock
    // alarm once the level has stayed away from its set point for the delay.
    void historyAndAlarmsFollowTheUnit()
    {
        SessionOnMemory unit;
        qint64 clock = 1000000;
        unit.session.watch().setClock([&clock] { return clock; });
        unit.linkUp(true, false);
        const Panel::History &history = unit.session.watch().history();

        unit.ethernet->deliver(frame(Example::status));
        QCOMPARE(history.setPoints().size(), 1);
        QCOMPARE(history.setPoints().last().opticalV, 2.5);
        unit.session.send(QStringLiteral("OpticalSP 310"));
        QCOMPARE(history.setPoints().last().opticalV, 3.1);
        QCOMPARE(history.events().last().text, QStringLiteral("OpticalSP 310"));

        unit.reports.clear();
        for (int i = 0; i <= 21; ++i) {
            clock += 100;
            unit.session.poll();
            unit.ethernet->deliver(frame("Meas, 0, 250, 067, 090") + frame("Meas, 0, 250, 067, 090"));
        }
        QCOMPARE(history.size(), 22);
        QCOMPARE(history.at(21).timeMs, clock);
        QCOMPARE(unit.reports.filter("Alarm").size(), 1);
        QVERIFY(unit.reports.filter("Alarm").first().startsWith(
            "Alarm: out of lock: optical 2.50 V, set point 3.10 V"));
        QVERIFY(unit.session.watch().alarms().isActive(Alarms::Kind::OutOfLock));
        QCOMPARE(history.spans().size(), 1);
        QCOMPARE(history.spans().first().endMs, qint64(-1));
    }

    // The poll is held while the operator holds a slider; the first poll after the release is no silence,
    // however long the hold.
    void aHeldPollIsNoSilence()
    {
        SessionOnMemory unit;
        qint64 clock = 1000000;
        unit.session.watch().setClock([&clock] { return clock; });
        unit.linkUp(true, false);
        unit.session.resumePolling();
        QTRY_VERIFY(unit.ethernet->written().contains("Meas"));
        unit.ethernet->deliver(frame(Example::meas));

        unit.session.pausePolling();
        unit.ethernet->takeWritten();
        clock += 1300;
        unit.session.resumePolling();
        QTRY_VERIFY(unit.ethernet->written().contains("Meas"));
        unit.ethernet->deliver(frame(Example::meas));
        QVERIFY2(unit.reports.filter("Alarm").isEmpty(), qPrintable(unit.reports.join('\n')));

        // Asked and not answered for the silence limit is silence, as before.
        clock += 1000;
        QTRY_VERIFY(!unit.reports.filter("Alarm: unit silent").isEmpty());
    }

    // Port discovery's questions go to the unit on Ethernet too, when that link is up.
    void discoveryQuestionsAlsoGoOutOnEthernet()
    {
        SessionOnMemory unit;
        unit.session.identityProbeSent();
        unit.linkUp(true, false);
        unit.session.identityProbeSent();
        QCOMPARE(unit.ethernet->written(), QByteArray("?\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
