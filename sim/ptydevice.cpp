#include "sim/ptydevice.h"

#include <QSocketNotifier>
#include <QVector>

#include <algorithm>
#include <limits>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Sim
{

namespace
{
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// What a client has sent that the simulator holds unread; beyond it the pseudo-terminal holds the client
// back.
constexpr int maxReceivedBytes = 16 * 1024;

// Reads what the descriptor holds now, up to limit bytes; stops at EAGAIN or any error.
QByteArray drain(int fd, int limit = std::numeric_limits<int>::max())
{
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qint64>(sizeof buffer, limit - bytes.size())));
        if (n > 0)
            bytes.append(buffer, int(n));
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    return bytes;
}
} // namespace

PtyDevice::PtyDevice(QObject *parent) : QIODevice(parent) {}

PtyDevice::~PtyDevice()
{
    // Notifiers must go before their descriptors are closed and reused.
    delete readNotifier;
    delete writeNotifier;
    delete watchNotifier;
    for (const int fd : {watch, ownSlave, master})
        if (fd >= 0)
            ::close(fd);
}

bool PtyDevice::create(QString *error)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        *error = systemError("posix_openpt");
        return false;
    }
    const char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
        *error = systemError("grantpt/unlockpt/ptsname");
        return false;
    }
    slave = QString::fromLocal8Bit(name);

    ownSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (ownSlave < 0) {
        *error = systemError("open slave");
        return false;
    }
    // Raw, or the line discipline turns CR LF into CR CR LF and eats control bytes.
    termios mode{};
    if (tcgetattr(ownSlave, &mode) != 0) {
        *error = systemError("tcgetattr");
        return false;
    }
    cfmakeraw(&mode);
    if (tcsetattr(ownSlave, TCSANOW, &mode) != 0) {
        *error = systemError("tcsetattr");
        return false;
    }

    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
        *error = systemError("inotify on the slave");
        return false;
    }

    readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &PtyDevice::service);
    watchNotifier = new QSocketNotifier(watch, QSocketNotifier::Read, this);
    connect(watchNotifier, &QSocketNotifier::activated, this, &PtyDevice::service);
    writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &PtyDevice::writeMaster);
    return open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 PtyDevice::unreadByClient() const
{
    int queued = 0;
    if (ownSlave < 0 || ::ioctl(ownSlave, TIOCINQ, &queued) != 0)
        queued = 0;
    return unsent.size() + queued;
}

qint64 PtyDevice::readData(char *data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, received.size());
    std::memcpy(data, received.constData(), size_t(n));
    received.remove(0, int(n));
    // Room again for what the client sent meanwhile.
    if (readNotifier && !readNotifier->isEnabled() && received.size() < maxReceivedBytes)
        readNotifier->setEnabled(true);
    return n;
}

qint64 PtyDevice::writeData(const char *data, qint64 size)
{
    if (clientOpens == 0)
        return size; // nobody listens
    unsent.append(data, int(size));
    writeMaster();
    return size;
}

// A client opens the slave before it writes, so the bytes read belong to a client whose open is known by
// now. When a client is still attached after the opens and closes, they are its own. When none is, the last
// client to leave sent them, however quickly it left: they are handed to it before its close is followed,
// as a unit acts on every line it received.
void PtyDevice::service()
{
    QByteArray bytes = drain(master, maxReceivedBytes - received.size());
    // Full: the master is not read until the session has taken some, or its notifier would fire on and on.
    readNotifier->setEnabled(received.size() + bytes.size() < maxReceivedBytes);
    followOpensAndCloses(bytes);
    deliver(bytes);
}

// Hands the bytes to the attached client, if there is one, and forgets them.
void PtyDevice::deliver(QByteArray &bytes)
{
    if (bytes.isEmpty() || clientOpens == 0)
        return;
    received.append(bytes);
    bytes.clear();
    emit readyRead();
}

void PtyDevice::followOpensAndCloses(QByteArray &unread)
{
    QVector<bool> opens; // true for an open, false for a close
    const QByteArray events = drain(watch);
    for (int at = 0; at + int(sizeof(inotify_event)) <= events.size();) {
        const auto *event = reinterpret_cast<const inotify_event *>(events.constData() + at);
        at += int(sizeof(inotify_event) + event->len);
        if (event->mask & (IN_OPEN | IN_CLOSE))
            opens.append((event->mask & IN_OPEN) != 0);
    }

    // Where the last client to leave leaves, if no client stays attached.
    int lastLeaving = -1;
    int count = clientOpens;
    for (int i = 0; i < opens.size(); ++i) {
        if (opens[i])
            ++count;
        else if (count > 0 && --count == 0)
            lastLeaving = i;
    }
    if (count > 0)
        lastLeaving = -1;

    for (int i = 0; i < opens.size(); ++i) {
        if (opens[i]) {
            if (clientOpens++ == 0)
                emit clientAttached();
        } else if (clientOpens > 0) {
            if (i == lastLeaving)
                deliver(unread);
            if (--clientOpens == 0)
                detach();
        }
    }
}

void PtyDevice::writeMaster()
{
    qint64 written = 0;
    while (!unsent.isEmpty()) {
        const ssize_t n = ::write(master, unsent.constData(), size_t(unsent.size()));
        if (n > 0) {
            unsent.remove(0, int(n));
            written += n;
        } else if (!(n < 0 && errno == EINTR)) {
            if (!(n < 0 && errno == EAGAIN))
                unsent.clear(); // the pty is gone; do not wait for it to drain
            break;              // EAGAIN: the client reads slower than we write
        }
    }
    writeNotifier->setEnabled(!unsent.isEmpty());
    if (written > 0)
        emit bytesWritten(written);
}

// What the client left unread stays in the slave's queue and would greet the next client.
void PtyDevice::detach()
{
    unsent.clear();
    received.clear();
    writeNotifier->setEnabled(false);
    tcflush(ownSlave, TCIFLUSH);
    // While the simulator held all it takes, the client's further bytes waited in the pty unread: they go
    // with it too. Otherwise the pty is left alone, since the next client may already have written to it.
    if (!readNotifier->isEnabled())
        tcflush(master, TCIFLUSH);
    readNotifier->setEnabled(true);
    emit clientDetached();
}

} // namespace Sim
