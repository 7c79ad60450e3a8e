// The simulator's pseudo-terminal, its clean stop and its start-up errors, and clients that send without
// reading or wait their turn without end.
#include "tests/sim/simprocess.h"
#include "tests/support/loopback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

// A TCP client that writes without reading, with a small receive buffer so that replies back up quickly.
class PushyClient
{
public:
    explicit PushyClient(const QString &address)
    {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(2101);
        inet_pton(AF_INET, qPrintable(address), &where.sin_addr);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~PushyClient()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool isConnected() const { return fd >= 0; }

    // Writes `pattern` over and over until `total` bytes have gone or the peer has taken nothing for a while;
    // returns what was written.
    qint64 push(const QByteArray &pattern, qint64 total)
    {
        const QByteArray chunk = pattern.repeated(qMax(1, 65536 / pattern.size()));
        qint64 written = 0;
        const QDeadlineTimer deadline(20000);
        while (written < total && !deadline.hasExpired()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break; // nothing taken for a second: the peer holds back
            const ssize_t n = ::send(fd, chunk.constData(),
                                     size_t(qMin<qint64>(chunk.size(), total - written)), MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            else if (errno != EAGAIN && errno != EINTR)
                break;
        }
        return written;
    }

    // Reads until `count` end bytes have arrived; false on time-out.
    bool readFrames(qint64 count, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        char buffer[65536];
        while (frames < count && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            frames += std::count(buffer, buffer + n, '\xFF');
        }
        return frames >= count;
    }

private:
    int fd = -1;
    qint64 frames = 0;
};

// The number of "?" lines the simulator has read, once that number has stopped growing.
int settledIdentityQueries(const SimProcess &sim)
{
    int last = -1;
    int now = int(sim.logLines(QStringLiteral("RX ?")).size());
    while (now != last) {
        QTest::qWait(500);
        last = now;
        now = int(sim.logLines(QStringLiteral("RX ?")).size());
    }
    return now;
}

class SimLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void clientThatDoesNotReadIsNotRead();
    void waitingClientWaitsInTheKernel();
    void ptyOpenedAndClosedRepeatedly();
    void ptyDropsUnreadRepliesOfAClosedClient();
    void ptyActsOnTheLastLineOfAClientThatLeftAtOnce();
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

// A script opens the port, writes one setting and closes it again. Stopped meanwhile, the simulator finds the
// open, the bytes and the close all at once when it wakes, and still applies the line.
void SimLinksTest::ptyActsOnTheLastLineOfAClientThatLeftAtOnce()
{
    SimProcess sim(address);
    const QString link = sim.path("ttyLUMA");
    QVERIFY2(sim.start({"--pty", link}), qPrintable(sim.stderrText()));
    QCOMPARE(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    {
        SlaveEnd script(link);
        QVERIFY(script.send("OpticalSP 300\r\n"));
    }
    QCOMPARE(::kill(pid_t(sim.pid()), SIGCONT), 0);
    QTRY_COMPARE(sim.logLines("pty client detached").size(), 1);
    QCOMPARE(sim.logLines("pty RX OpticalSP 300").size(), 1);

    SlaveEnd next(link);
    QVERIFY(next.send("Status\r\n"));
    QByteArray bytes;
    QVERIFY(next.readFrames(1, &bytes));
    QVERIFY2(bytes.contains(", 300, "), bytes.constData());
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

// A client that sends commands without reading the replies: once a few KiB of replies wait for it, its
// commands are left in the link, so the simulator's memory stays small; nothing is lost once it reads.
void SimLinksTest::clientThatDoesNotReadIsNotRead()
{
    SimProcess sim(Loopback::simLinks[2]);
    QVERIFY2(sim.start(), qPrintable(sim.stderrText()));
    PushyClient client(Loopback::simLinks[2]);
    QVERIFY(client.isConnected());

    constexpr int queries = 100000;
    const QByteArray query = "?\r\n";
    const qint64 written = client.push(query, qint64(queries) * query.size());
    const int read = settledIdentityQueries(sim);
    QVERIFY2(read < queries / 2, qPrintable(QStringLiteral("%1 of %2 read").arg(read).arg(queries)));

    // What was written is answered, in full, as the client reads.
    QVERIFY(client.readFrames(written / query.size(), 60000));
}

// Clients beyond the one served wait in the kernel's queue: however much a waiting client sends, the
// simulator does not take it in, and the served client is answered as before.
void SimLinksTest::waitingClientWaitsInTheKernel()
{
    SimProcess sim(Loopback::simLinks[3]);
    QVERIFY2(sim.start(), qPrintable(sim.stderrText()));
    PushyClient served(Loopback::simLinks[3]);
    QVERIFY(served.isConnected());
    QTRY_VERIFY(!sim.logLines(QStringLiteral("client connected")).isEmpty());

    constexpr qint64 lots = 256 * 1024 * 1024;
    qint64 taken = 0;
    for (int i = 0; i < 3; ++i) {
        PushyClient waiting(Loopback::simLinks[3]);
        QVERIFY(waiting.isConnected());
        // One endless line: the simulator would drop it as too long, once it read it.
        taken = qMax(taken, waiting.push("x", lots));
    }
    QVERIFY2(taken < lots / 4, qPrintable(QStringLiteral("%1 bytes taken").arg(taken)));

    const QByteArray status = "Status\r\n";
    QCOMPARE(served.push(status, status.size()), qint64(status.size()));
    QVERIFY(served.readFrames(1, 5000));
}
