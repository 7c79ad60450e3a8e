/*
 * Clicks the panel's refresh button with fake serial units offered as the system's ports, then
 * checks the log, the port list and the questions that reached the units. Ports are offered after
 * the panel is built and its log text saved, so the lines compared come from the refresh alone.
 * The probe runs inside the click, so the log and the list can be read straight afterwards. The
 * port source and the panel's state outlive a window and are therefore reset around each case.
 */
#include "app/panelstate.h"
#include "support/fakeserialunit.h"
#include "support/fakeunit.h"
#include "support/loopback.h"
#include "support/panelfixture.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QtTest>

// Each probed port costs the probe's real waits (about 0.6 s), so the cases share as few probes as they can.
class TestPortDiscovery : public QObject
{
    Q_OBJECT

private:
    static QComboBox *portList(MainWindow *window)
    {
        return child<QComboBox>(window, "serialPortInfoListBox");
    }
    static QPlainTextEdit *log(MainWindow *window) { return child<QPlainTextEdit>(window, "DebugOut"); }
    static void refresh(MainWindow *window) { child<QPushButton>(window, "SerialRefresh")->click(); }
    // The lines added to the log since it held `before`.
    static QStringList linesSince(MainWindow *window, const QString &before)
    {
        // Cutting by length relies on the log only growing at its end; the empty parts dropped
        // include the one before the line break that follows the old text.
        return log(window)->toPlainText().mid(before.size()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void init() { resetPanelState(); }
    // QtTest runs this after each data row too, even a failed one, so no later panel is offered
    // ports whose fake units are gone.
    void cleanup() { setSerialPortSourceForTesting({}); }

    void noPortsLeaveAnEmptyListAndNoLogLine()
    {
        auto window = makePanel();
        QCOMPARE(portList(window.get())->count(), 0); // the form's "USB Port" placeholder is gone
        const QString logAtStart = log(window.get())->toPlainText();

        // The list is already empty here, so only an added entry can show that a refresh clears
        // it.
        portList(window.get())->addItem(QStringLiteral("stale"));
        refresh(window.get());
        QCOMPARE(portList(window.get())->count(), 0);
        QCOMPARE(log(window.get())->toPlainText(), logAtStart);
    }

    // The text after "Match: " is bytes 4 to 10 of the answer, at most seven characters. The match
    // itself does not depend on them: "LUMA100" may stand elsewhere in the answer.
    void probeOutcome_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QByteArray>("answer"); // a null answer: the unit stays silent
        QTest::addColumn<int>("answerTimes");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("questionLines");

        const QString usb = QStringLiteral("USB Serial Device");
        const QByteArray identity = FakeSerialUnit::identityFrame();
        QTest::newRow("framed identity is listed")
            << usb << identity << -1 << false << ": OK, Match: LUMA100" << 4;
        QTest::newRow("description followed by other text is probed")
            << QStringLiteral("USB Serial Device (ttyACM0)") << identity << -1 << false
            << ": OK, Match: LUMA100" << 4;
        // The description must begin with "USB Serial Device" in exactly this case; otherwise the
        // port gets ": Error" without being asked anything.
        QTest::newRow("description in other letter case is not probed")
            << QStringLiteral("usb serial device") << identity << -1 << false << ": Error" << 0;
        QTest::newRow("port of another kind is not probed")
            << QStringLiteral("Standard Serial Port") << identity << -1 << false << ": Error" << 0;
        // The echoed "?", CR and LF push the identity three bytes back, so the seven bytes shown
        // are "?, LUMA" instead of "LUMA100".
        QTest::newRow("identity after an echo still matches")
            << usb << identity << -1 << true << ": OK, Match: ?, LUMA" << 4;
        // Eight bytes, counted from 0: byte 4 is the "A", so bytes 4 to 7 give "A100".
        QTest::newRow("answer shorter than 11 bytes shows fewer characters")
            << usb << QByteArray("xLUMA100") << 1 << false << ": OK, Match: A100" << 4;
        // The length 14 is needed because a QByteArray made from a plain literal would end at the
        // first zero. Byte 4 is "1" and byte 5 is zero, so only "1" is shown, though the match
        // comes from the bytes behind.
        QTest::newRow("a zero byte ends the characters shown")
            << usb << QByteArray("LUMA1\0\0LUMA100", 14) << 1 << false << ": OK, Match: 1" << 4;
        QTest::newRow("answer of another unit is no match")
            << usb << frame("?, LUMA200 FW 1.2.3") << -1 << false << ": OK, NoMatch" << 4;
        QTest::newRow("silent port is no match") << usb << QByteArray() << 0 << false << ": OK, NoMatch" << 4;
    }

    void probeOutcome()
    {
        QFETCH(QString, description);
        QFETCH(QByteArray, answer);
        QFETCH(int, answerTimes);
        QFETCH(bool, echo);
        QFETCH(QString, tail);
        QFETCH(int, questionLines);

        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        unit.setEcho(echo);
        // Null, not merely empty, selects silence; answerTimes is then not used.
        if (answer.isNull())
            unit.silence();
        else
            unit.setReply("?", answer, answerTimes);

        auto window = makePanel();
        const QString logAtStart = log(window.get())->toPlainText();
        offerSerialPorts({unit.entry(description)});
        refresh(window.get());

        QCOMPARE(linesSince(window.get(), logAtStart), QStringList(unit.portName() + tail));
        // ": OK, NoMatch" does not begin with this prefix, so the expected log text also decides
        // whether the port must be listed.
        const bool listed = tail.startsWith(QLatin1String(": OK, Match: "));
        QCOMPARE(portList(window.get())->count(), listed ? 1 : 0);
        if (listed)
            QCOMPARE(portList(window.get())->itemText(0), unit.portName());
        // The unit reads its port through the event loop, so questions may arrive after the click
        // has returned. With the next check, equal counts mean that nothing but questions was
        // sent.
        QTRY_COMPARE(unit.lines().size(), questionLines);
        QCOMPARE(unit.count("?\r\n"), questionLines);
        // No port stays open after discovery.
        QCOMPARE(serialConnected, 0);
        QVERIFY(!window->findChild<QSerialPort *>()->isOpen());
    }

    void matchingPortsAreListedInTheSystemsOrder()
    {
        FakeSerialUnit first, silent, other, second;
        QVERIFY(first.isReady() && silent.isReady() && other.isReady() && second.isReady());
        silent.silence();

        auto window = makePanel();
        QComboBox *list = portList(window.get());
        list->addItem(QStringLiteral("stale"));
        const QString logAtStart = log(window.get())->toPlainText();
        // Two matching ports with a silent one and one of another kind between them: leaving those
        // out must not disturb the order.
        offerSerialPorts({first.entry(QStringLiteral("USB Serial Device"), 0),
                          silent.entry(QStringLiteral("USB Serial Device"), 0x1234),
                          other.entry(QStringLiteral("Bluetooth serial link"), 0x5678),
                          second.entry(QStringLiteral("USB Serial Device"), 0x00AB)});
        refresh(window.get());

        const QStringList expectedLog{first.portName() + ": OK, Match: LUMA100",
                                      silent.portName() + ": OK, NoMatch", other.portName() + ": Error",
                                      second.portName() + ": OK, Match: LUMA100"};
        QCOMPARE(linesSince(window.get(), logAtStart), expectedLog);

        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->itemText(0), first.portName());
        QCOMPARE(list->itemText(1), second.portName());
        // The entry's number is kept as text beside the port name: 0 becomes "N/A", and 0x00AB
        // becomes "ab", lower-case hex without leading zeros.
        QCOMPARE(list->itemData(0).toStringList(), QStringList({first.portName(), QStringLiteral("N/A")}));
        QCOMPARE(list->itemData(1).toStringList(), QStringList({second.portName(), QStringLiteral("ab")}));
        QVERIFY(list->itemIcon(0).isNull());
        QCOMPARE(other.lines(), QList<QByteArray>());
    }

    void suppressionArmedBeforeAProbeSwallowsOneQuestion()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = makePanel();
        offerSerialPorts({unit.entry()});
        const QString logAtStart = log(window.get())->toPlainText();

        // The flag swallows the next command only, so the first of the four questions is lost and
        // three arrive, still enough for a match.
        suppressNextCommand = 1;
        refresh(window.get());

        QCOMPARE(suppressNextCommand, 0);
        QTRY_COMPARE(unit.count("?\r\n"), 3);
        QCOMPARE(unit.lines().size(), 3);
        QCOMPARE(linesSince(window.get(), logAtStart), QStringList(unit.portName() + ": OK, Match: LUMA100"));
    }

    void probeQuestionsAlsoGoOutOverAnOpenEthernetLink()
    {
        FakeUnit tcpUnit(Loopback::portDiscovery[0]);
        QVERIFY(tcpUnit.isListening());
        FakeSerialUnit serialUnit;
        QVERIFY(serialUnit.isReady());
        auto window = makePanel();
        connectEthernet(window.get(), Loopback::portDiscovery[0]);
        QTRY_COMPARE(ethernetConnected, 1);
        // The panel sends its own "?" when the link comes up. Waiting for Status lets that one
        // arrive before the record is cleared; otherwise it could count as a fifth question.
        QTRY_VERIFY(tcpUnit.lines().contains("Status\r\n"));
        tcpUnit.clearReceived();
        const QString logAtStart = log(window.get())->toPlainText();

        offerSerialPorts({serialUnit.entry()});
        refresh(window.get());

        QCOMPARE(linesSince(window.get(), logAtStart),
                 QStringList(serialUnit.portName() + ": OK, Match: LUMA100"));
        QCOMPARE(serialUnit.count("?\r\n"), 4);
        // Counts the questions instead of all lines, since the running poll may put Meas between
        // them.
        QTRY_COMPARE(tcpUnit.lines().count("?\r\n"), 4);
        QCOMPARE(ethernetConnected, 1);
    }
};

QTEST_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
