#include "tests/support/fakeserialunit.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

FakeSerialUnit::FakeSerialUnit()
{
    char name[128] = {};
    if (openpty(&master, &ownSlave, name, nullptr, nullptr) != 0) {
        qWarning("fake serial unit: openpty failed: %s", strerror(errno));
        // With both at -1 isReady() is false, and since no thread was started the destructor has
        // nothing to join or close.
        master = ownSlave = -1;
        return;
    }
    slavePath = QString::fromLocal8Bit(name);
    // Raw, or the line discipline turns CR LF into CR CR LF.
    termios mode{};
    tcgetattr(ownSlave, &mode);
    cfmakeraw(&mode);
    tcsetattr(ownSlave, TCSANOW, &mode);
    // Non-blocking, so that a full terminal gives writeAll() EAGAIN and a bounded wait instead of
    // a write that hangs with the mutex held.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    setReply("?", identityFrame());
    // Started last, so the thread finds the descriptors and the default reply in place.
    unitSide = std::thread([this] { serve(); });
}

FakeSerialUnit::~FakeSerialUnit()
{
    closeMaster();
}

Panel::SerialPortEntry FakeSerialUnit::entry(const QString &description, quint16 productIdentifier,
                                             const QString &driver) const
{
    return {slavePath, description, productIdentifier, driver, QString()};
}

bool FakeSerialUnit::linkAt(const QString &path)
{
    // Fails when the path already exists; linkPath then stays empty, so closeMaster() does not
    // delete a file this unit did not make.
    if (::symlink(slavePath.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0)
        return false;
    linkPath = path;
    return true;
}

void FakeSerialUnit::setReply(const QByteArray &command, const QByteArray &bytes, int times)
{
    std::lock_guard<std::mutex> lock(guard);
    replies.insert(command, {bytes, times});
}

void FakeSerialUnit::silence()
{
    std::lock_guard<std::mutex> lock(guard);
    replies.clear();
}

void FakeSerialUnit::send(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(guard);
    writeAll(bytes);
}

void FakeSerialUnit::closeMaster()
{
    stopping = true;
    // Joined before the mutex is taken: serve() locks it for every chunk it reads, so joining with
    // it held could deadlock. Closing first would pull the descriptor from under the thread's
    // poll.
    if (unitSide.joinable())
        unitSide.join();
    if (!linkPath.isEmpty())
        ::unlink(linkPath.toLocal8Bit().constData());
    std::lock_guard<std::mutex> lock(guard);
    for (int *fd : {&ownSlave, &master}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QList<QByteArray> FakeSerialUnit::lines() const
{
    std::lock_guard<std::mutex> lock(guard);
    return receivedLines;
}

void FakeSerialUnit::clearReceived()
{
    std::lock_guard<std::mutex> lock(guard);
    receivedLines.clear();
}

// Polls in short slices so that closeMaster() never waits long for the thread.
void FakeSerialUnit::serve()
{
    while (!stopping) {
        pollfd watched{master, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0)
            continue;
        char bytes[512];
        const ssize_t n = ::read(master, bytes, sizeof bytes);
        if (n <= 0)
            continue;

        std::lock_guard<std::mutex> lock(guard);
        // A line may arrive in pieces: "Sta" stays in pending until "tus\r\n" completes it, and
        // two lines in one read are both handled by the loop below.
        pending.append(bytes, int(n));
        int end;
        while ((end = pending.indexOf("\r\n")) >= 0) {
            const QByteArray line = pending.left(end + 2);
            pending.remove(0, end + 2);
            receivedLines.append(line);
            // Runs with the mutex held, so a slow paced reply also holds up lines(), setReply()
            // and send() until it is out.
            answer(line);
        }
    }
}

void FakeSerialUnit::answer(const QByteArray &line)
{
    if (echo)
        writeAll(line);
    auto reply = replies.find(line.chopped(2));
    if (reply == replies.end() || reply->timesLeft == 0)
        return;
    // A count of 2 goes to 1, then 0, after which the line is recorded but gets no reply; -1 is
    // never decremented and so never runs out.
    if (reply->timesLeft > 0)
        --reply->timesLeft;
    writePaced(reply->bytes);
}

void FakeSerialUnit::writePaced(const QByteArray &bytes)
{
    // Ten bytes at a pace of 4 go out as 4, 4 and 2. An empty reply makes the piece 0, but the
    // loop then never starts.
    const int piece = paceBytes > 0 ? int(paceBytes) : bytes.size();
    for (int at = 0; at < bytes.size(); at += piece) {
        std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
        writeAll(bytes.mid(at, piece));
    }
}

void FakeSerialUnit::writeAll(const QByteArray &bytes)
{
    for (int done = 0; done < bytes.size() && master >= 0;) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
        } else if (n < 0 && errno == EAGAIN) {
            // A panel that has not read for seconds is not reading; the rest is dropped.
            pollfd watched{master, POLLOUT, 0};
            if (::poll(&watched, 1, 5000) <= 0)
                return;
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

void offerSerialPorts(const QList<Panel::SerialPortEntry> &ports)
{
    Panel::setSerialPortSourceForTesting([ports] { return ports; });
}
