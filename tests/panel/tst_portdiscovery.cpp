/*
 * Runs the panel's serial port discovery against fake units and checks what it leaves behind: log
 * lines, list entries, status text and the questions each unit received. A test builds a panel,
 * notes the log text, offers a set of ports in place of the system's, clicks refresh and compares
 * only what was added since. The note must be taken before the refresh, because new lines are
 * found by their position after it. The sysfs tests need no panel: they build a small device tree
 * in a temporary folder and pass its path straight to the lookup functions.
 */
#include "tests/support/fakeserialunit.h"
#include "tests/support/fakeunit.h"
#include "tests/support/loopback.h"
#include "tests/support/markingtranslator.h"
#include "tests/support/panelfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTemporaryDir>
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
    // Discovery has finished by the time the click returns, so the tests read the log and the list
    // straight after it. Only what a fake unit received may need a wait.
    static void refresh(MainWindow *window) { child<QPushButton>(window, "SerialRefresh")->click(); }
    // The lines added to the log since it held `before`.
    static QStringList linesSince(MainWindow *window, const QString &before)
    {
        // Cutting by length works because the log only grows during a test. Skipping empty parts
        // drops the line break between the old text and the first new line.
        return log(window)->toPlainText().mid(before.size()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    // Qt Test calls this after each test function and each data row, failed ones too, so the ports
    // offered by one case do not reach the next.
    void cleanup() { Panel::setSerialPortSourceForTesting({}); }

    // The list is checked before any click as well as after one: building the panel must already
    // have emptied it.
    void noPortsLeaveAnEmptyListAndNoLogLine()
    {
        auto window = makePanel();
        QCOMPARE(portList(window.get())->count(), 0); // the form's "USB Port" placeholder is gone
        const QString logAtStart = log(window.get())->toPlainText();

        // An entry put in by hand shows that refresh clears the list even when it finds nothing to
        // add. Without it the count would be 0 either way.
        portList(window.get())->addItem(QStringLiteral("stale"));
        refresh(window.get());
        QCOMPARE(portList(window.get())->count(), 0);
        QCOMPARE(log(window.get())->toPlainText(), logAtStart);
    }

    void probeOutcome_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("driver");    // the kernel driver, as Linux names it in sysfs
        QTest::addColumn<QByteArray>("answer"); // a null answer: the unit stays silent
        // 1 answers a single question, so an answer's length is all the probe gets to see; -1
        // keeps answering. The silent row's 0 is not used, since a null answer takes the silence()
        // branch.
        QTest::addColumn<int>("answerTimes");
        QTest::addColumn<bool>("echo");
        // What follows the port name in the log line. The test also derives from it whether the
        // port must be in the list.
        QTest::addColumn<QString>("tail");
        // 4 for a probed port and 0 for one passed over, which proves that a skipped port was left
        // alone and not merely logged as an error.
        QTest::addColumn<int>("questionLines");

        const QString usb = QStringLiteral("USB Serial Device");
        // With no driver name the description alone decides whether the port is probed.
        const QString noDriver;
        const QByteArray identity = FakeSerialUnit::identityFrame();
        QTest::newRow("framed identity is listed")
            << usb << noDriver << identity << -1 << false << ": OK, Match: LUMA100" << 4;
        // The known description need only be the start of the text, so a device name after it does
        // no harm.
        QTest::newRow("description followed by other text is probed")
            << QStringLiteral("USB Serial Device (ttyACM0)") << noDriver << identity << -1 << false
            << ": OK, Match: LUMA100" << 4;
        QTest::newRow("description in other letter case is not probed")
            << QStringLiteral("usb serial device") << noDriver << identity << -1 << false << ": Error" << 0;
        QTest::newRow("port of another kind is not probed")
            << QStringLiteral("Standard Serial Port") << noDriver << identity << -1 << false << ": Error"
            << 0;
        // This description would not qualify by itself; the cdc_acm driver is what gets the port
        // probed.
        QTest::newRow("CDC-ACM port with its product string is probed")
            << QStringLiteral("Lumatrol LMD-120") << QStringLiteral("cdc_acm") << identity << -1 << false
            << ": OK, Match: LUMA100" << 4;
        QTest::newRow("USB port of another driver is not probed")
            << QStringLiteral("FT232R USB UART") << QStringLiteral("ftdi_sio") << identity << -1 << false
            << ": Error" << 0;
        // The log shows bytes 4 to 10 of what arrived, counted from 0. In a plain identity frame
        // these are "LUMA100". The echoed "?\r\n" moves everything three bytes along, so the same
        // window holds "?, LUMA", while the match itself still succeeds.
        QTest::newRow("identity after an echo still matches")
            << usb << noDriver << identity << -1 << true << ": OK, Match: ?, LUMA" << 4;
        // Eight bytes, of which 4 to 7 are "A100". A second answer would fill the window up to
        // byte 10, hence the single reply.
        QTest::newRow("answer shorter than 11 bytes shows fewer characters")
            << usb << noDriver << QByteArray("xLUMA100") << 1 << false << ": OK, Match: A100" << 4;
        // Byte 4 is "1" and byte 5 is zero, so one character is shown. The only full "LUMA100"
        // comes after the zeros, so the match must search beyond them. The length 14 is given
        // because QByteArray would otherwise stop at the first zero.
        QTest::newRow("a zero byte ends the characters shown")
            << usb << noDriver << QByteArray("LUMA1\0\0LUMA100", 14) << 1 << false << ": OK, Match: 1" << 4;
        QTest::newRow("answer of another unit is no match")
            << usb << noDriver << frame("?, LUMA200 FW 1.2.3") << -1 << false << ": OK, NoMatch" << 4;
        QTest::newRow("silent port is no match")
            << usb << noDriver << QByteArray() << 0 << false << ": OK, NoMatch" << 4;
    }

    void probeOutcome()
    {
        QFETCH(QString, description);
        QFETCH(QString, driver);
        QFETCH(QByteArray, answer);
        QFETCH(int, answerTimes);
        QFETCH(bool, echo);
        QFETCH(QString, tail);
        QFETCH(int, questionLines);

        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        unit.setEcho(echo);
        if (answer.isNull())
            unit.silence();
        else
            unit.setReply("?", answer, answerTimes);

        auto window = makePanel();
        const QString logAtStart = log(window.get())->toPlainText();
        offerSerialPorts({unit.entry(description, 0, driver)});
        refresh(window.get());

        // The comparison is with a one-line list, so an extra log line fails the test too.
        QCOMPARE(linesSince(window.get(), logAtStart), QStringList(unit.portName() + tail));
        const bool listed = tail.startsWith(QLatin1String(": OK, Match: "));
        QCOMPARE(portList(window.get())->count(), listed ? 1 : 0);
        if (listed)
            QCOMPARE(portList(window.get())->itemText(0), unit.portName());
        // The unit may take in the last question after refresh has returned, hence the wait. With
        // the total and the "?" count equal, nothing but questions was sent.
        QTRY_COMPARE(unit.lines().size(), questionLines);
        QCOMPARE(unit.count("?\r\n"), questionLines);
        // No port stays open after discovery.
        QVERIFY(!window->session().serialConnected());
        QVERIFY(!window->findChild<QSerialPort *>()->isOpen());
    }

    // A unit that answers slowly, within the write wait and the pause that follow the last question, is still
    // found. The probe may end as soon as the identity reply is complete, but not on its first bytes, and not
    // before every byte the log shows has arrived.
    void slowAnswerWithinTheWaitStillMatches_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("answerTimes");
        // 0 sends the answer in one go; otherwise it is split into pieces of this many bytes, with
        // the pause between them.
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QString>("shown");

        const QByteArray identity = FakeSerialUnit::identityFrame();
        // The first 8 bytes end just after "LUMA", so a probe that judged the first piece alone
        // would report no match.
        QTest::newRow("identity frame in pieces, 100 ms apart") << identity << 1 << 8 << 100 << "LUMA100";
        QTest::newRow("whole identity frame after 300 ms") << identity << 1 << 0 << 300 << "LUMA100";
        // The first answer already contains "LUMA100" but has only 8 bytes, and the log needs
        // bytes up to 10. Bytes 4 to 7 give "100" and the 0xff, which is not valid UTF-8 and
        // becomes U+FFFD; "LUM" comes from the second answer.
        QTest::newRow("short unframed answers, 50 ms apart, show the next answer's start")
            << QByteArray("LUMA100\xff") << -1 << 0 << 50 << QStringLiteral("100\uFFFDLUM");
    }

    void slowAnswerWithinTheWaitStillMatches()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, answerTimes);
        QFETCH(int, pieceBytes);
        QFETCH(int, pauseMs);
        QFETCH(QString, shown);
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        unit.setReply("?", answer, answerTimes);
        unit.setPace(pieceBytes, pauseMs);

        auto window = makePanel();
        const QString logAtStart = log(window.get())->toPlainText();
        offerSerialPorts({unit.entry()});
        refresh(window.get());

        QCOMPARE(linesSince(window.get(), logAtStart),
                 QStringList(unit.portName() + ": OK, Match: " + shown));
        QCOMPARE(portList(window.get())->count(), 1);
        // All four questions go out even when the first one gets the answer.
        QTRY_COMPARE(unit.count("?\r\n"), 4);
    }

    void matchingPortsAreListedInTheSystemsOrder()
    {
        // A silent port and one of another kind stand between the two matches, so the test shows
        // that neither disturbs the order or leaves a gap in the list.
        FakeSerialUnit first, silent, other, second;
        QVERIFY(first.isReady() && silent.isReady() && other.isReady() && second.isReady());
        silent.silence();

        auto window = makePanel();
        QComboBox *list = portList(window.get());
        list->addItem(QStringLiteral("stale"));
        const QString logAtStart = log(window.get())->toPlainText();
        // The ports that must not be listed have identifiers of their own, so a value attached to
        // the wrong entry would show.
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
        // The first match is selected, so the user can connect without choosing.
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->itemText(0), first.portName());
        QCOMPARE(list->itemText(1), second.portName());
        // Each entry carries the port name and the product identifier as text. 0 means none and
        // becomes "N/A"; 0x00AB becomes "ab", lower-case hex without leading zeros.
        QCOMPARE(list->itemData(0).toStringList(), QStringList({first.portName(), QStringLiteral("N/A")}));
        QCOMPARE(list->itemData(1).toStringList(), QStringList({second.portName(), QStringLiteral("ab")}));
        QVERIFY(list->itemIcon(0).isNull());
        QCOMPARE(other.lines(), QList<QByteArray>());
    }

    // "N/A" is looked up at each run, so a translation that came after the first run shows.
    void missingProductIdentifierIsTranslatedWhenListed()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = makePanel();
        // Made after the panel, so a text fetched while the panel was built would still read
        // "N/A". It must stay in scope until refresh has filled the list.
        const MarkingTranslator translation("QObject", QStringLiteral("N/A"));
        offerSerialPorts({unit.entry(QStringLiteral("USB Serial Device"), 0)});
        refresh(window.get());

        QCOMPARE(portList(window.get())->itemData(0).toStringList(),
                 QStringList({unit.portName(), QStringLiteral("[N/A]")}));
    }

    void busyPortKeepsItsLogLineAndSaysWhatToDo()
    {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = makePanel();
        const QString logAtStart = log(window.get())->toPlainText();
        offerSerialPorts({unit.entry()});
        // Holding the port open here makes the panel's own attempt to open it fail, as another
        // program would.
        QSerialPort otherProgram(unit.portName());
        QVERIFY(otherProgram.open(QIODevice::ReadWrite));

        refresh(window.get());

        // The log line is the same as for a port that is not probed; only the status bar tells the
        // user that the port is busy.
        QCOMPARE(linesSince(window.get(), logAtStart), QStringList(unit.portName() + ": Error"));
        QCOMPARE(portList(window.get())->count(), 0);
        QVERIFY2(
            window->statusBar()->currentMessage().contains(QLatin1String("is in use by another program")),
            qPrintable(window->statusBar()->currentMessage()));

        // Once the port is free, the next refresh must list it and also take the old message away.
        otherProgram.close();
        refresh(window.get());
        QCOMPARE(portList(window.get())->count(), 1);
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    // A tree laid out as the kernel lays out sysfs: the tty's class entry and its device are links into
    // /sys/devices, and the device's driver link points at the driver under /sys/bus.
    // A small sysfs: a CDC-ACM port (its USB device names the product), a USB serial converter, a virtual
    // terminal, and a CDC-ACM name whose device has gone.
    static void makeSysfs(const QTemporaryDir &sysfs)
    {
        // Targets are relative to the folder that holds the link, as in the real sysfs, and need
        // not exist. The driver folders under bus are never created, so a driver's name has to
        // come from the link itself.
        const auto makeLink = [&](const QString &target, const QString &link) {
            QVERIFY(QDir(sysfs.path()).mkpath(QFileInfo(sysfs.filePath(link)).path()));
            QVERIFY(QFile::link(target, sysfs.filePath(link)));
        };
        // QFile creates no folders, so the path's folder must have been made before this is
        // called.
        const auto writeFile = [&](const QString &path, const QByteArray &content) {
            QFile file(sysfs.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        };
        // The product files belong to the USB device, while the driver link belongs to its
        // interface one level below. A lookup that starts at the tty has to climb from the
        // interface to reach them.
        const QString usbDevice = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2");
        const QString usbInterface = usbDevice + QStringLiteral("/1-2:1.0");
        QVERIFY(QDir(sysfs.path()).mkpath(usbInterface + "/tty/ttyACM0"));
        writeFile(usbDevice + "/idProduct", "00ab\n");
        writeFile(usbDevice + "/product", "Lumatrol LUMA100\n");
        // The interface folder is six levels below the root of the tree, hence six steps up before
        // bus.
        makeLink("../../../../../../bus/usb/drivers/cdc_acm", usbInterface + "/driver");
        makeLink("../../../1-2:1.0", usbInterface + "/tty/ttyACM0/device");
        makeLink("../../" + usbInterface + "/tty/ttyACM0", "class/tty/ttyACM0");

        // A converter's port has a folder of its own below the interface, so its driver link needs
        // seven steps up, and its device link ends at ttyUSB0 rather than at the interface.
        const QString converter = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0");
        QVERIFY(QDir(sysfs.path()).mkpath(converter + "/tty/ttyUSB0"));
        makeLink("../../../../../../../bus/usb-serial/drivers/ftdi_sio", converter + "/driver");
        makeLink("../../../ttyUSB0", converter + "/tty/ttyUSB0/device");
        makeLink("../../" + converter + "/tty/ttyUSB0", "class/tty/ttyUSB0");

        // A virtual terminal has a class entry but no device link, so there is no driver to read.
        QVERIFY(QDir(sysfs.path()).mkpath("devices/virtual/tty/tty1"));
        makeLink("../../devices/virtual/tty/tty1", "class/tty/tty1");
        // The name looks like a CDC-ACM port, but its target is never created, so the name alone
        // must not be enough.
        makeLink("../../devices/gone/tty/ttyACM7", "class/tty/ttyACM7");
    }

    void driverIsReadFromSysfs_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("driver");
        QTest::newRow("USB CDC-ACM port") << "ttyACM0"
                                          << "cdc_acm";
        // The folder part is ignored: the class entry is found by the last part of the path.
        QTest::newRow("port named by its device path") << "/dev/ttyACM0"
                                                       << "cdc_acm";
        QTest::newRow("USB serial converter") << "ttyUSB0"
                                              << "ftdi_sio";
        QTest::newRow("tty without a device") << "tty1" << QString();
        QTest::newRow("tty the kernel does not know") << "ttyACM7" << QString();
    }

    void driverIsReadFromSysfs()
    {
        QFETCH(QString, portName);
        QFETCH(QString, driver);
        QTemporaryDir sysfs;
        QVERIFY(sysfs.isValid());
        makeSysfs(sysfs);

        QCOMPARE(Panel::ttyDriverName(portName, sysfs.path()), driver);
    }

    // On Linux discovery examines the CDC-ACM ports only, found without walking every tty of the system.
    void cdcAcmPortsAreFoundInSysfs()
    {
        QTemporaryDir sysfs;
        QVERIFY(sysfs.isValid());
        makeSysfs(sysfs);

        // The tree has four tty names. The converter and the terminal have no cdc_acm driver, and
        // ttyACM7 leads nowhere, which leaves one port.
        const QList<Panel::SerialPortEntry> ports = Panel::cdcAcmPorts(sysfs.path());
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports[0].portName, QStringLiteral("ttyACM0"));
        QCOMPARE(ports[0].driver, QStringLiteral("cdc_acm"));
        // The file holds "00ab" and a line break, read as hexadecimal. The product text likewise
        // loses its line break.
        QCOMPARE(ports[0].productIdentifier, quint16(0xab));
        QCOMPARE(ports[0].description, QStringLiteral("Lumatrol LUMA100"));
    }

    void probeQuestionsAlsoGoOutOverAnOpenEthernetLink()
    {
        FakeUnit tcpUnit(Loopback::portDiscovery[0]);
        QVERIFY(tcpUnit.isListening());
        FakeSerialUnit serialUnit;
        QVERIFY(serialUnit.isReady());
        auto window = makePanel();
        connectEthernet(window.get(), Loopback::portDiscovery[0]);
        QTRY_VERIFY(window->session().ethernetConnected());
        // Waiting for this line before clearing keeps what the panel sends on connecting out of
        // the count below.
        QTRY_VERIFY(tcpUnit.lines().contains("Status\r\n"));
        tcpUnit.clearReceived();
        const QString logAtStart = log(window.get())->toPlainText();

        offerSerialPorts({serialUnit.entry()});
        refresh(window.get());

        QCOMPARE(linesSince(window.get(), logAtStart),
                 QStringList(serialUnit.portName() + ": OK, Match: LUMA100"));
        QCOMPARE(serialUnit.count("?\r\n"), 4);
        // Only the questions are counted, because the panel may send other lines, such as its
        // measurement poll, over the same link. They arrive through the event loop, hence the
        // wait.
        QTRY_COMPARE(tcpUnit.lines().count("?\r\n"), 4);
        // Probing a serial port must not cost the user the Ethernet link that is already up.
        QVERIFY(window->session().ethernetConnected());
    }
};

QTEST_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
