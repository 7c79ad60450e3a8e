// The simulator's pseudo-terminal, its clean stop and its start-up errors.
#include "simprocess.h"
#include "support/loopback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{
const QString address = Loopback::simLinks[0];
const QString busyAddress = Loopback::simLinks[1];
const QByteArray identityFrame("\x00?, LUMA100 FW 1.2.3\xFF", 21);

// The panel's side of the serial link: opens the slave through the link, raw, as a serial port would.
class SlaveEnd
{
public:
    explicit SlaveEnd(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios mode{};
        if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
            cfmakeraw(&mode);
            tcsetattr(fd, TCSANOW, &mode);
        }
    }
    ~SlaveEnd() { close(); }

    bool isOpen() const { return fd >= 0; }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool send(const QByteArray &bytes)
    {
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` end bytes have arrived; false on time-out or hang-up.
    bool readFrames(int count, QByteArray *bytes, int timeoutMs = 5000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (bytes->count('\xFF') < count && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                bytes->append(buffer, int(n));
            else if (n == 0 || errno != EAGAIN)
                return false;
        }
        return bytes->count('\xFF') >= count;
    }

    // True once the unit has gone away under the open slave.
    bool waitForHangUp(int timeoutMs = 5000)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char byte;
        return (p.revents & POLLHUP) || ::read(fd, &byte, 1) <= 0;
    }

private:
    int fd = -1;
};
} // namespace

class SimLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void ptyOpenedAndClosedRepeatedly();
    void ptyDropsUnreadRepliesOfAClosedClient();
    void ptyDropAfterHandsTheLinkToANewPty();
    void stopSignalExitsCleanly_data();
    void stopSignalExitsCleanly();
    void startupErrorsExitNonZero_data();
    void startupErrorsExitNonZero();
    void helpNamesEveryFlag();
};

void SimLinksTest::ptyOpenedAndClosedRepeatedly()
{
    SimProcess sim(address);
    const QString link = sim.path("ttyLUMA");
    QVERIFY2(sim.start({"--pty", link}), qPrintable(sim.stderrText()));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY2(sim.stderrText().contains("pty /dev/pts/"), qPrintable(sim.stderrText()));

    constexpr int rounds = 6;
    for (int i = 0; i < rounds; ++i) {
        SlaveEnd slave(link);
        QVERIFY(slave.isOpen());
        QVERIFY(slave.send(i % 2 ? "?\n" : "?\r\n"));
        QByteArray bytes;
        QVERIFY2(slave.readFrames(1, &bytes), qPrintable(sim.log()));
        QCOMPARE(bytes, identityFrame);
    }
    QTRY_COMPARE(sim.logLines("pty client detached").size(), rounds);
    QCOMPARE(sim.logLines("pty client attached").size(), rounds);
    QCOMPARE(sim.logLines("pty TX ?, LUMA100 FW 1.2.3").size(), rounds);
}

void SimLinksTest::ptyDropsUnreadRepliesOfAClosedClient()
{
    SimProcess sim(address);
    const QString link = sim.path("ttyLUMA");
    QVERIFY2(sim.start({"--pty", link}), qPrintable(sim.stderrText()));
    {
        SlaveEnd leaving(link);
        QVERIFY(leaving.send("Status\r\nMeas\r\n"));
        QTRY_COMPARE(sim.logLines("pty TX Meas").size(), 1); // both answers wait in the pty, unread
    }
    QTRY_COMPARE(sim.logLines("pty client detached").size(), 1);

    SlaveEnd next(link);
    QVERIFY(next.send("?\r\n"));
    QByteArray bytes;
    QVERIFY(next.readFrames(1, &bytes));
    QCOMPARE(bytes, identityFrame);
}

void SimLinksTest::ptyDropAfterHandsTheLinkToANewPty()
{
    SimProcess sim(address);
    const QString link = sim.path("ttyLUMA");
    QVERIFY2(sim.start({"--pty", link, "--drop-after", "1"}), qPrintable(sim.stderrText()));
    const QString firstSlave = QFile::symLinkTarget(link);

    SlaveEnd first(link);
    QVERIFY(first.send("?\r\n"));
    QByteArray bytes;
    QVERIFY(first.readFrames(1, &bytes));
    QVERIFY(first.waitForHangUp());
    QTRY_VERIFY(QFile::symLinkTarget(link) != firstSlave);

    SlaveEnd second(link);
    QVERIFY(second.send("?\r\n"));
    bytes.clear();
    QVERIFY(second.readFrames(1, &bytes));
    QCOMPARE(bytes, identityFrame);
}

void SimLinksTest::stopSignalExitsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void SimLinksTest::stopSignalExitsCleanly()
{
    QFETCH(int, signal);

    QProcess process;
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyLUMA");
    process.setReadChannel(QProcess::StandardError);
    process.start(SimProcess::binary(), {"--address", address, "--pty", link, "--log", dir.filePath("log")});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY2(QFileInfo(link).isSymLink(), process.readAllStandardError().constData());
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink(), "the pty link was left behind");
}

void SimLinksTest::startupErrorsExitNonZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("busy port") << QStringList{"--address", busyAddress}
                               << "cannot listen on " + busyAddress +
                                      ":2101: The bound address is already in use";
    // A documentation address that no machine here owns; binding to it sends nothing.
    QTest::newRow("address not on this machine")
        << QStringList{"--address", "192.0.2.1"} << "cannot listen on 192.0.2.1:2101";
    QTest::newRow("not an address") << QStringList{"--address", "unit.local"}
                                    << "--address: not an IP address";
    QTest::newRow("port out of range") << QStringList{"--address", address, "--port", "65536"} << "--port";
    QTest::newRow("pty link in a missing folder")
        << QStringList{"--address", address, "--pty", "/nonexistent-lumatrol/tty"}
        << "cannot create pty link";
    QTest::newRow("pty link over a regular file")
        << QStringList{"--address", address, "--pty", "@file"} << "exists and is not a symlink";
    QTest::newRow("unknown flag") << QStringList{"--address", address, "--splitt", "2"} << "Unknown option";
    QTest::newRow("split of nothing") << QStringList{"--address", address, "--split", "0"} << "--split";
    QTest::newRow("status byte of two")
        << QStringList{"--address", address, "--status-byte", "EE"} << "--status-byte";
}

void SimLinksTest::startupErrorsExitNonZero()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    SimProcess holder(busyAddress);
    QVERIFY2(holder.start(), qPrintable(holder.stderrText()));

    QTemporaryDir dir;
    const QString file = dir.filePath("not-a-link");
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    arguments.replaceInStrings("@file", file);

    SimProcess failing(address);
    const int status = failing.runToExit(arguments);
    QVERIFY2(status > 0, qPrintable(QString::number(status)));
    QVERIFY2(failing.stderrText().contains(message), qPrintable(failing.stderrText()));
    QVERIFY(QFileInfo(file).isFile()); // left as it was
}

void SimLinksTest::helpNamesEveryFlag()
{
    QProcess process;
    process.start(SimProcess::binary(), {"--help"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const char *flag :
         {"--address", "--port", "--pty", "--log", "--split", "--coalesce", "--garbage", "--delay",
          "--drop-after", "--ignore-identity", "--echo", "--status-byte", "--flood", "--seed"})
        QVERIFY2(help.contains(QLatin1String(flag)), flag);
}

QTEST_GUILESS_MAIN(SimLinksTest)
#include "tst_simlinks.moc"
