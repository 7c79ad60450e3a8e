#include "tests/support/fakeserialunit.h"
#include "tests/support/fakeunit.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

// Together with the registration in initTestCase() this lets QSignalSpy record the argument of
// errorOccurred.
Q_DECLARE_METATYPE(QSerialPort::SerialPortError)

namespace
{
// What the window's label `name` draws, and what it draws when it shows the image `image` instead.
QImage drawn(MainWindow *window, const char *name)
{
    return labelDrawing(child<QLabel>(window, name));
}

// Draws through the same label as drawn(), so two results can be compared directly without knowing
// how the label presents its image.
QImage drawnAs(MainWindow *window, const char *name, const char *image)
{
    return labelDrawing(child<QLabel>(window, name), QStringLiteral(":/images/") + QLatin1String(image));
}
} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT

private:
    static QPushButton *button(MainWindow *window) { return child<QPushButton>(window, "SerialConnect"); }
    // Searches the window's object tree, so it depends on the link's port being a descendant of
    // the window. The result is null if there is none.
    static QSerialPort *port(MainWindow *window) { return window->findChild<QSerialPort *>(); }
    // What discovery leaves in the list when it has found exactly this port.
    static void listPort(MainWindow *window, const QString &name)
    {
        // The first item added to an emptied combo box becomes the current one, so the next click
        // on the button opens this port.
        QComboBox *list = child<QComboBox>(window, "serialPortInfoListBox");
        list->clear();
        list->addItem(name);
    }
    // The port has to be listed before the click, which opens the listed entry. The helper waits
    // for Status, the second of the two opening commands, so a caller that clears the record
    // afterwards starts behind both.
    static void openLink(MainWindow *window, FakeSerialUnit &unit)
    {
        listPort(window, unit.portName());
        button(window)->click();
        QVERIFY(window->session().serialConnected());
        QTRY_VERIFY(unit.lines().contains("Status\r\n"));
    }
    // The signal is looked up by its signature as text, here and in the next helper, so the
    // spelling must match the normalised form exactly, without spaces or argument names.
    static int readPathConnections(MainWindow *window) { return receiverCount(port(window), "readyRead()"); }
    static int errorPathConnections(MainWindow *window)
    {
        return receiverCount(port(window), "errorOccurred(QSerialPort::SerialPortError)");
    }

private slots:
    void initTestCase() { qRegisterMetaType<QSerialPort::SerialPortError>(); }
    // Runs after each test function, failed ones included, so a port list offered by one test does
    // not reach the next.
    void cleanup() { Panel::setSerialPortSourceForTesting({}); }

    void eachOpenSendsOneQuestionAndOneStatus()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = makePanel();
        listPort(window.get(), unit.portName());
        // The serial link reads its port from the start; every open and close leaves that one connection.
        QCOMPARE(readPathConnections(window.get()), 1);

        // The second round is the real check on reopening: a connection added per open would give
        // a count of 2 there, and a doubled question would show in the unit's record.
        for (int round = 0; round < 2; ++round) {
            unit.clearReceived();
            button(window.get())->click();
            QVERIFY(window->session().serialConnected());
            QCOMPARE(button(window.get())->text(), QStringLiteral("Disconnect"));
            QVERIFY(window->session().pollTimer()->isActive());
            QCOMPARE(window->session().pollTimer()->interval(), 100);
            // Polls may already follow the two opening commands, so just the first two lines are
            // compared in order, and the counts below show that neither was repeated.
            QTRY_VERIFY(unit.lines().size() >= 2);
            QCOMPARE(unit.lines().mid(0, 2), QList<QByteArray>({"?\r\n", "Status\r\n"}));
            QCOMPARE(unit.count("?\r\n"), 1);
            QCOMPARE(unit.count("Status\r\n"), 1);
            QCOMPARE(readPathConnections(window.get()), 1);
            QCOMPARE(errorPathConnections(window.get()), 1);

            button(window.get())->click();
            QVERIFY(!window->session().serialConnected());
            QVERIFY(!port(window.get())->isOpen());
            QCOMPARE(button(window.get())->text(), QStringLiteral("Connect"));
            // Closing by hand shows grey and stops the polling, unlike the loss of a device, which
            // shows red and polls on.
            QCOMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Grey.png"));
            QVERIFY(!window->session().pollTimer()->isActive());

            // Discovery probes with a port of its own and leaves the link's connections as they are.
            child<QPushButton>(window.get(), "SerialRefresh")->click();
            QCOMPARE(readPathConnections(window.get()), 1);
            QCOMPARE(errorPathConnections(window.get()), 1);
            // The refresh may have changed the list, so the unit's port is put back for the next
            // round.
            listPort(window.get(), unit.portName());
        }
    }

    void lostDeviceShowsRedAndKeepsTheButton()
    {
        // The device keeps its name across the unplug, as a USB device does.
        QTemporaryDir devices;
        const QString deviceName = devices.filePath(QStringLiteral("ttyLUMA"));
        auto window = makePanel();
        // As the operator who turned reconnecting off sees it.
        window->session().setReconnect(false);
        {
            FakeSerialUnit unit;
            QVERIFY(unit.isReady() && unit.linkAt(deviceName));
            openLink(window.get(), unit);
            QSignalSpy errors(port(window.get()), &QSerialPort::errorOccurred);
            unit.closeMaster();

            QTRY_VERIFY(!window->session().serialConnected());
            QVERIFY(!port(window.get())->isOpen());
            QCOMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Red.png"));
            QCOMPARE(button(window.get())->text(), QStringLiteral("Disconnect"));
            QVERIFY(window->session().pollTimer()->isActive());

            // A hung-up port left open would raise its error on every pass of the event loop.
            const int raised = errors.count();
            QSignalSpy polls(window->session().pollTimer(), &QTimer::timeout);
            QTRY_VERIFY(polls.count() >= 3);
            QCOMPARE(errors.count(), raised);
            QVERIFY2(raised <= 3, qPrintable(QString::number(raised)));

            // The button now opens the listed port again; that device is gone, so nothing changes.
            button(window.get())->click();
            QVERIFY(errors.count() > raised);
            QVERIFY(!window->session().serialConnected());
            QCOMPARE(button(window.get())->text(), QStringLiteral("Disconnect"));
            QCOMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Red.png"));
        }

        FakeSerialUnit replugged;
        QVERIFY(replugged.isReady() && replugged.linkAt(deviceName));
        replugged.silence();
        button(window.get())->click();
        QVERIFY(window->session().serialConnected());
        QTRY_VERIFY(replugged.lines().size() >= 2);
        QCOMPARE(replugged.lines().mid(0, 2), QList<QByteArray>({"?\r\n", "Status\r\n"}));
        QCOMPARE(button(window.get())->text(), QStringLiteral("Disconnect"));
        QCOMPARE(readPathConnections(window.get()), 1);
        QCOMPARE(errorPathConnections(window.get()), 1);
    }

    void failedOpenChangesNothing_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("message");
        QTest::newRow("discovery listed nothing") << QString() << "No USB port is listed";
        QTest::newRow("listed device is missing") << QStringLiteral("/dev/lumatrol-no-such-port")
                                                  << "/dev/lumatrol-no-such-port is no longer there";
    }

    void failedOpenChangesNothing()
    {
        QFETCH(QString, listed);
        QFETCH(QString, message);
        auto window = makePanel();
        if (!listed.isEmpty())
            listPort(window.get(), listed);
        const QImage ledBefore = drawn(window.get(), "USBLED");
        const QString logBefore = child<QPlainTextEdit>(window.get(), "DebugOut")->toPlainText();

        button(window.get())->click();

        QVERIFY(!window->session().serialConnected());
        QCOMPARE(button(window.get())->text(), QStringLiteral("Connect"));
        QCOMPARE(drawn(window.get(), "USBLED"), ledBefore);
        QVERIFY(!window->session().pollTimer()->isActive());
        QCOMPARE(child<QPlainTextEdit>(window.get(), "DebugOut")->toPlainText(), logBefore);
        // Only the status bar says why.
        QVERIFY2(window->statusBar()->currentMessage().startsWith(message),
                 qPrintable(window->statusBar()->currentMessage()));
        QCOMPARE(readPathConnections(window.get()), 1);
        QCOMPARE(errorPathConnections(window.get()), 1);
    }

    // Another program holding the port is the one refusal a test can make without giving up root.
    void busyPortSaysWhatToDo()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = makePanel();
        listPort(window.get(), unit.portName());
        const QImage ledBefore = shownImage(child<QLabel>(window.get(), "USBLED"));
        {
            // A second port object in this process stands in for the other program. It holds the
            // device until the end of the block, where its destructor closes it.
            QSerialPort otherProgram(unit.portName());
            QVERIFY(otherProgram.open(QIODevice::ReadWrite));

            button(window.get())->click();

            QVERIFY(!window->session().serialConnected());
            QCOMPARE(button(window.get())->text(), QStringLiteral("Connect"));
            QCOMPARE(shownImage(child<QLabel>(window.get(), "USBLED")), ledBefore);
            const QString hint = window->statusBar()->currentMessage();
            // The hint names the device by its file name without the directory, so a port at
            // /dev/ttyX would read "ttyX is in use by another program".
            QVERIFY2(hint.startsWith(QFileInfo(unit.portName()).fileName() + " is in use by another program"),
                     qPrintable(hint));
        }

        // With the port free again, the same button opens it without a new refresh, and the
        // earlier hint must be gone.
        button(window.get())->click();
        QVERIFY(window->session().serialConnected());
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    void refreshWhileOpenShowsTheLinkClosed()
    {
        FakeSerialUnit linked, other;
        QVERIFY(linked.isReady() && other.isReady());
        auto window = makePanel();
        openLink(window.get(), linked);
        const QString logBefore = child<QPlainTextEdit>(window.get(), "DebugOut")->toPlainText();

        // The port in use comes first, so its failure is followed by a probe that has to succeed.
        // The expected log is therefore an Error line and then a match.
        offerSerialPorts({linked.entry(), other.entry()});
        child<QPushButton>(window.get(), "SerialRefresh")->click();

        // The open object cannot open again; the probe of the next port still gets its own answer although
        // the link's reply path is attached.
        QCOMPARE(child<QPlainTextEdit>(window.get(), "DebugOut")->toPlainText(),
                 logBefore + '\n' + linked.portName() + ": Error\n" + other.portName() +
                     ": OK, Match: LUMA100");
        QVERIFY(!window->session().serialConnected());
        QVERIFY(!port(window.get())->isOpen());
        QCOMPARE(button(window.get())->text(), QStringLiteral("Connect"));
        QCOMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Grey.png"));
        // The refresh closes the link and resets the button, but the polling goes on, unlike after
        // a click on Disconnect.
        QVERIFY(window->session().pollTimer()->isActive());
        QCOMPARE(readPathConnections(window.get()), 1);

        // Clears the probe's own traffic, so the Status line awaited below comes from the link.
        // The port is not listed by hand here: the refresh must have left the answering unit
        // selected.
        other.clearReceived();
        button(window.get())->click();
        QVERIFY(window->session().serialConnected());
        QTRY_VERIFY(other.lines().contains("Status\r\n"));
    }

    void identityOverSerialTurnsItsLedGreen()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = makePanel();
        openLink(window.get(), unit);

        // The test sends no frame itself. The identity is the unit's answer to the "?" that goes
        // out when the link opens.
        QTRY_COMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Green.png"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver LUMA100 FW 1.2.3"));
        QCOMPARE(drawn(window.get(), "TCPLED"), drawnAs(window.get(), "TCPLED", "LED_Grey.png"));
    }

    void bothLinksUpOnlyTcpRepliesAreDecoded()
    {
        FakeUnit tcpUnit(Loopback::serialLink[0]);
        QVERIFY(tcpUnit.isListening());
        FakeSerialUnit serialUnit;
        QVERIFY(serialUnit.isReady());
        // Differs from the later TCP frame in every field. If it were decoded, the panel would
        // show an error, 1.11 and 11 instead of OK, 2.45 and 67.
        serialUnit.setReply("Meas", frame("Meas, 1, 111, 011, 011"));
        auto window = makePanel();
        connectEthernet(window.get(), Loopback::serialLink[0]);
        QTRY_VERIFY(window->session().ethernetConnected());
        QTRY_VERIFY(tcpUnit.lines().contains("Status\r\n"));
        // Drops what TCP received while connecting, so that both records start with the opening of
        // the serial link and their first five lines can be compared.
        tcpUnit.clearReceived();

        openLink(window.get(), serialUnit);
        QTRY_VERIFY(serialUnit.count("Meas\r\n") >= 3);
        // Every command reaches both links.
        QTRY_VERIFY(tcpUnit.lines().size() >= 5);
        QCOMPARE(tcpUnit.lines().mid(0, 5), serialUnit.lines().mid(0, 5));

        tcpUnit.sendFrame("Meas, 0, 245, 067, 090");
        QTRY_COMPARE(child<QLabel>(window.get(), "RFValue")->text(), QStringLiteral("67"));
        // Three more serial answers have to come in after the TCP frame. Just then does RF still
        // at 67 show that they were ignored, not merely late.
        const int measSoFar = serialUnit.count("Meas\r\n");
        QTRY_VERIFY(serialUnit.count("Meas\r\n") >= measSoFar + 3);
        QTRY_VERIFY(tcpUnit.lines().count("Meas\r\n") >= measSoFar + 3);
        QCOMPARE(child<QLabel>(window.get(), "RFValue")->text(), QStringLiteral("67"));
        QCOMPARE(child<QLabel>(window.get(), "OpticalValue")->text(), QStringLiteral("2.45"));
        QCOMPARE(drawn(window.get(), "SysStatusLED"), drawnAs(window.get(), "SysStatusLED", "OK.png"));
        // The serial unit has answered the identity question too, but its reply is not decoded
        // while TCP is up, so this LED stays grey.
        QCOMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Grey.png"));

        tcpUnit.sendFrame("?, LUMA100 FW 1.2.3");
        QTRY_COMPARE(drawn(window.get(), "TCPLED"), drawnAs(window.get(), "TCPLED", "LED_Green.png"));
        QCOMPARE(drawn(window.get(), "USBLED"), drawnAs(window.get(), "USBLED", "LED_Grey.png"));
    }

    // Bounds are loose on purpose: a command that waited out the full write time-out would allow two polls a
    // second, a doubled timer twenty.
    void pollsReachTheUnitAboutTenTimesASecond()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        unit.setReply("Meas", frame("Meas, 0, 245, 067, 090"));
        auto window = makePanel();
        openLink(window.get(), unit);
        // Drops the opening commands and early polls, so the count covers just the second that
        // follows.
        unit.clearReceived();

        QTest::qWait(1000);
        // The 100 ms interval gives about ten polls in this window, in the middle of the accepted
        // 5 to 15.
        const int polls = unit.count("Meas\r\n");
        QVERIFY2(polls >= 5 && polls <= 15, qPrintable(QStringLiteral("%1 polls in one second").arg(polls)));
    }
};

QTEST_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
