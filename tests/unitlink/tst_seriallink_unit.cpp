// The serial link on pseudo-terminals: bytes both ways, the one rule for a lost device, and what an open that
// fails says.

#include "unitlink/portaccess.h"
#include "unitlink/seriallink.h"

#include <QSerialPort>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using UnitLink::Failure;
using UnitLink::SerialLink;

// Plays the unit from the master end of a pseudo-terminal while a SerialLink opens the slave end
// by its path. The link tests attach their spies before calling open(), because the link reports
// during that call and a later spy would miss the signal. They then act from one end and check
// what the other end or the spies saw. Two tests are table-driven: one feeds port errors straight
// into the link, the other checks the hint texts as plain function results, with no device
// involved.
Q_DECLARE_METATYPE(UnitLink::Failure)
Q_DECLARE_METATYPE(QSerialPort::SerialPortError)

namespace
{
// The unit's end of a pseudo-terminal, in raw mode so CR LF arrives as sent.
struct PtyUnit {
    // When openpty fails, path stays empty, which is how a test can tell that there is no terminal
    // to open.
    PtyUnit()
    {
        // openpty takes no buffer size, so the array must be large enough for any name it returns;
        // 128 bytes is ample for a name such as /dev/pts/12.
        char name[128] = {};
        int slave = -1;
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        // Without raw mode the terminal layer would echo bytes back to the unit and translate line
        // ends. The slave descriptor is closed afterwards because the link opens the device by
        // path; the master keeps the terminal alive.
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);
        path = QString::fromLocal8Bit(name);
    }
    ~PtyUnit() { closeMaster(); }
    // Can be called twice: setting master to -1 keeps the destructor from closing a descriptor
    // number that may by then belong to something else.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void write(const QByteArray &bytes) const
    {
        // The result is dropped on purpose; a short or failed write shows up when the receiving
        // side is compared.
        [[maybe_unused]] const ssize_t written = ::write(master, bytes.constData(), size_t(bytes.size()));
    }
    QByteArray read() const
    {
        // One call returns at most 256 bytes, so callers add the pieces up. Non-blocking mode lets
        // a polling test go on when nothing has arrived; that case and a read error both give an
        // empty array.
        char buffer[256];
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
    }

    int master = -1;
    QString path;
};
} // namespace

class TestSerialLinkUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant and finds their types at run time, so
        // they must be registered before the first spy is made.
        qRegisterMetaType<UnitLink::Failure>();
        qRegisterMetaType<QSerialPort::SerialPortError>();
    }

    void bytesBothWaysThenClosed()
    {
        // Declared before the link and so destroyed after it: the link goes while the master is
        // still open, and no hang-up interferes.
        PtyUnit unit;
        QVERIFY(!unit.path.isEmpty());
        SerialLink link(unit.path);
        QSignalSpy up(&link, &SerialLink::up);
        QSignalSpy down(&link, &SerialLink::down);

        link.open();
        // A serial link reports before open() returns.
        QCOMPARE(up.count(), 1);
        link.write("?\r\n");
        QVERIFY(link.waitForWritten(500));
        QByteArray atUnit;
        // Each try appends what has arrived since the last one, so "?" followed later by CR LF
        // still matches. The macro evaluates the expression once more after success, which adds
        // nothing as long as no extra bytes were sent.
        QTRY_COMPARE(atUnit += unit.read(), QByteArray("?\r\n"));

        QByteArray got;
        connect(&link, &SerialLink::received, this, [&](const QByteArray &bytes) { got += bytes; });
        // The length is explicit because the leading zero byte would end a plain C string at once.
        // The 12 bytes are the zero, ten printable characters and 0xff, which would not survive a
        // detour through UTF-8 text.
        unit.write(QByteArray("\0?, LUMA100\xff", 12));
        QTRY_COMPARE(got, QByteArray("\0?, LUMA100\xff", 12));

        link.close();
        QCOMPARE(down.count(), 1);
        // A close that the holder asked for carries an empty reason; a hang-up carries a text.
        QCOMPARE(down.at(0).at(0).toString(), QString());
    }

    // The other side closing is a hang-up: the link ends once, and the port does not keep raising errors.
    void hangUpEndsTheLinkOnce()
    {
        PtyUnit unit;
        SerialLink link(unit.path);
        QSignalSpy down(&link, &SerialLink::down);
        link.open();
        // Checked first, since a link that never came up would also end this test in the Closed
        // state.
        QVERIFY(link.isUp());

        unit.closeMaster();
        QTRY_COMPARE(down.count(), 1);
        QCOMPARE(down.at(0).at(0).toString(), QStringLiteral("the device hung up"));
        // Runs the event loop for 200 ms more, so that a repeated error has time to produce a
        // second down().
        QTest::qWait(200);
        QCOMPARE(down.count(), 1);
        QCOMPARE(link.state(), SerialLink::State::Closed);
    }

    // Only a device that went away, or hung up, ends the link; a failed read or write on a device that is
    // still there, a time-out or an unknown error leave it up.
    void onlyALostDeviceEndsTheLink_data()
    {
        QTest::addColumn<QSerialPort::SerialPortError>("error");
        QTest::addColumn<bool>("lost");

        QTest::newRow("resource error") << QSerialPort::ResourceError << true;
        // The master stays open in this row, so the terminal can still be read when the error is
        // reported.
        QTest::newRow("read error while the device still reads") << QSerialPort::ReadError << false;
        QTest::newRow("write error") << QSerialPort::WriteError << false;
        QTest::newRow("time-out") << QSerialPort::TimeoutError << false;
        QTest::newRow("unknown error") << QSerialPort::UnknownError << false;
    }

    void onlyALostDeviceEndsTheLink()
    {
        QFETCH(QSerialPort::SerialPortError, error);
        QFETCH(bool, lost);
        PtyUnit unit;
        SerialLink link(unit.path);
        QSignalSpy down(&link, &SerialLink::down);
        link.open();

        // The slot is called by name through the meta-object. Link and test share a thread, so it
        // runs before invokeMethod returns and its effect can be checked at once; a renamed slot
        // makes the call return false.
        QVERIFY(QMetaObject::invokeMethod(&link, "portError", Q_ARG(QSerialPort::SerialPortError, error)));

        QCOMPARE(link.isUp(), !lost);
        QCOMPARE(down.count(), lost ? 1 : 0);
    }

    void failedOpens()
    {
        PtyUnit unit;
        QSerialPort otherProgram(unit.path);
        // QSerialPort opens a port for exclusive use, so holding this one open until the test ends
        // makes the link's own attempt fail as busy.
        QVERIFY(otherProgram.open(QIODevice::ReadWrite));
        SerialLink busy(unit.path);
        QSignalSpy busyFailed(&busy, &SerialLink::openFailed);
        busy.open();
        QCOMPARE(busyFailed.count(), 1);
        QCOMPARE(busyFailed.at(0).at(0).value<Failure>(), Failure::Busy);
        // Only part of the message is compared, because the terminal's name differs from run to
        // run.
        QVERIFY2(busyFailed.at(0).at(1).toString().contains(QLatin1String("is in use by another program")),
                 qPrintable(busyFailed.at(0).at(1).toString()));

        SerialLink missing(QStringLiteral("/dev/lumatrol-no-such-port"));
        QSignalSpy missingFailed(&missing, &SerialLink::openFailed);
        missing.open();
        QCOMPARE(missingFailed.count(), 1);
        QCOMPARE(missingFailed.at(0).at(0).value<Failure>(), Failure::DeviceMissing);
        QCOMPARE(missingFailed.at(0).at(1).toString(), QStringLiteral("no such serial port"));
    }

    // Qt reports a refused open and a port another program holds alike; the device file tells them apart.
    void openFailureHints_data()
    {
        QTest::addColumn<QSerialPort::SerialPortError>("error");
        QTest::addColumn<bool>("readWrite");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("hint");

        QTest::newRow("refused on Debian")
            << QSerialPort::PermissionError << false << "dialout"
            << "No permission to open ttyACM0: add yourself to the group dialout (sudo adduser ada dialout), "
               "then log in again.";
        QTest::newRow("refused where another group owns serial devices")
            << QSerialPort::PermissionError << false << "uucp"
            << "No permission to open ttyACM0: add yourself to the group uucp (sudo adduser ada uucp), "
               "then log in again.";
        // The group root is not suggested to the user; the hint falls back to dialout.
        QTest::newRow("refused by a device that only root owns")
            << QSerialPort::PermissionError << false << "root"
            << "No permission to open ttyACM0: add yourself to the group dialout (sudo adduser ada dialout), "
               "then log in again.";
        QTest::newRow("held by another program") << QSerialPort::PermissionError << true << "dialout"
                                                 << "ttyACM0 is in use by another program (a serial "
                                                    "terminal, ModemManager?): close it and try again.";
        // Only a permission error gets a hint. The other errors give an empty string, whatever the
        // access values say.
        QTest::newRow("device gone") << QSerialPort::DeviceNotFoundError << false << "dialout" << QString();
        QTest::newRow("already open here") << QSerialPort::OpenError << true << "dialout" << QString();
    }

    void openFailureHints()
    {
        QFETCH(QSerialPort::SerialPortError, error);
        QFETCH(bool, readWrite);
        QFETCH(QString, group);
        // Access and user name are passed in, so the result does not depend on the machine's
        // devices or accounts. The hints name the port without its directory: /dev/ttyACM0 becomes
        // ttyACM0.
        QTEST(UnitLink::openFailureHint(QStringLiteral("/dev/ttyACM0"), error,
                                        UnitLink::PortAccess{readWrite, group}, QStringLiteral("ada")),
              "hint");
    }
};

QTEST_GUILESS_MAIN(TestSerialLinkUnit)
#include "tst_seriallink_unit.moc"
