// ClientStream on Linux: POSIX sockets on one epoll set, which Qt's event loop watches as a single
// descriptor.
#include "hub/clientstream.h"

#include "unitlink/tcplink.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace Hub
{

// The epoll set of every stream in the process, and which stream each of its entries stands for. An entry
// names its stream by a number, never by its address: a stream closed while a batch of events is handed out
// is then simply not found.
class ClientStream::Watcher : public QObject
{
public:
    static Watcher &instance()
    {
        if (!current)
            current = new Watcher(QCoreApplication::instance());
        return *current;
    }
    ~Watcher() override
    {
        current = nullptr;
        notifier.setEnabled(false);
        ::close(set);
    }

    quint64 add(ClientStream *stream, int fd)
    {
        const quint64 key = ++lastKey;
        epoll_event wanted = {};
        wanted.events = EPOLLIN;
        wanted.data.u64 = key;
        if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &wanted) != 0)
            return 0;
        streams.emplace(key, stream);
        return key;
    }
    // Watching for nothing takes the descriptor off the set: a hang-up is reported whatever one asks for, and
    // would wake the loop again and again while the stream has no room to read up to it.
    void change(quint64 key, int fd, bool reading, bool writing)
    {
        if (!reading && !writing) {
            ::epoll_ctl(set, EPOLL_CTL_DEL, fd, nullptr);
            return;
        }
        epoll_event wanted = {};
        wanted.events = (reading ? EPOLLIN : 0u) | (writing ? EPOLLOUT : 0u);
        wanted.data.u64 = key;
        if (::epoll_ctl(set, EPOLL_CTL_MOD, fd, &wanted) != 0 && errno == ENOENT)
            ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &wanted);
    }
    void remove(quint64 key, int fd)
    {
        streams.erase(key);
        ::epoll_ctl(set, EPOLL_CTL_DEL, fd, nullptr);
    }

private:
    explicit Watcher(QObject *parent)
        : QObject(parent), set(::epoll_create1(EPOLL_CLOEXEC)), notifier(set, QSocketNotifier::Read, this)
    {
        connect(&notifier, &QSocketNotifier::activated, this, &Watcher::handOut);
    }

    // One batch per pass of the event loop: more ready streams than that keep the set readable for the next.
    void handOut()
    {
        epoll_event ready[256];
        const int count = ::epoll_wait(set, ready, 256, 0);
        for (int i = 0; i < count; ++i) {
            const quint64 key = ready[i].data.u64;
            // A reset connection has nothing left to read or to write.
            if (ready[i].events & EPOLLERR) {
                if (ClientStream *stream = find(key))
                    stream->fail();
                continue;
            }
            if (ready[i].events & (EPOLLIN | EPOLLHUP)) {
                if (ClientStream *stream = find(key))
                    stream->readable();
            }
            if (ready[i].events & EPOLLOUT) {
                if (ClientStream *stream = find(key))
                    stream->writable();
            }
        }
    }
    ClientStream *find(quint64 key) const
    {
        const auto found = streams.find(key);
        return found == streams.end() ? nullptr : found->second;
    }

    static Watcher *current;
    int set;
    QSocketNotifier notifier;
    quint64 lastKey = 0;
    std::unordered_map<quint64, ClientStream *> streams;
};

ClientStream::Watcher *ClientStream::Watcher::current = nullptr;

namespace
{
QHostAddress peerOf(int fd, quint16 *port)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QHostAddress();
    if (address.ss_family == AF_INET)
        *port = ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    else if (address.ss_family == AF_INET6)
        *port = ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
} // namespace

ClientStream::ClientStream(qintptr descriptor, QObject *parent) : QObject(parent), fd(int(descriptor))
{
    peer = peerOf(fd, &port);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int sendBuffer = sendBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    UnitLink::detectDeadPeer(fd);
    received.reserve(readBufferBytes);
    key = Watcher::instance().add(this, fd);
    watchingReads = key != 0;
    // A connection the system will not watch could never be served: it is closed, as one that was reset.
    if (!key) {
        abort();
        peer = QHostAddress();
    }
}

ClientStream::~ClientStream()
{
    abort();
}

QByteArray ClientStream::readLine(int maxBytes)
{
    const int end = received.indexOf('\n');
    const int length = qMin(maxBytes, end < 0 ? received.size() : end + 1);
    // A copy of its own: left() would share the whole buffer, and remove() then copy it and lose its room.
    const QByteArray line(received.constData(), length);
    received.remove(0, length);
    if (!watchingReads && received.size() < readBufferBytes)
        watchFor(true, watchingWrites);
    return line;
}

void ClientStream::write(const QByteArray &bytes)
{
    if (ended || bytes.isEmpty())
        return;
    if (!unsent.isEmpty()) {
        unsent += bytes;
        return;
    }
    const ssize_t sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    if (sent == bytes.size())
        return;
    if (sent < 0 && !wouldBlock()) {
        // The caller may be handing out answers to several clients: the end is reported after it.
        abort();
        QMetaObject::invokeMethod(this, &ClientStream::closed, Qt::QueuedConnection);
        return;
    }
    unsent = bytes.mid(int(qMax<ssize_t>(sent, 0)));
    watchFor(watchingReads, true);
}

void ClientStream::abort()
{
    ended = true;
    if (fd < 0)
        return;
    if (key)
        Watcher::instance().remove(key, fd);
    ::close(fd);
    fd = -1;
}

// One read per wake-up, as much as there is room for.
void ClientStream::readable()
{
    if (ended)
        return;
    const int before = received.size();
    const int room = readBufferBytes - before;
    if (room <= 0) {
        watchFor(false, watchingWrites);
        return;
    }
    received.resize(readBufferBytes);
    const ssize_t got = ::recv(fd, received.data() + before, size_t(room), 0);
    received.resize(before + int(qMax<ssize_t>(got, 0)));
    if (got > 0) {
        if (received.size() >= readBufferBytes)
            watchFor(false, watchingWrites);
        emit readyRead();
        return;
    }
    if (got < 0 && wouldBlock())
        return;
    fail();
}

void ClientStream::writable()
{
    if (ended)
        return;
    const ssize_t sent = ::send(fd, unsent.constData(), size_t(unsent.size()), MSG_NOSIGNAL);
    if (sent < 0) {
        if (!wouldBlock())
            fail();
        return;
    }
    unsent.remove(0, int(sent));
    if (unsent.isEmpty())
        watchFor(watchingReads, false);
}

void ClientStream::fail()
{
    if (ended)
        return;
    abort();
    emit closed();
}

void ClientStream::watchFor(bool reading, bool writing)
{
    if (ended || (reading == watchingReads && writing == watchingWrites))
        return;
    watchingReads = reading;
    watchingWrites = writing;
    Watcher::instance().change(key, fd, reading, writing);
}

bool reserveDescriptors(int clients, QString *error)
{
    // The unit's link, the listeners, the record, the log and Qt's own.
    const rlim_t ownFiles = 64;
    const rlim_t wanted = rlim_t(clients) + ownFiles;
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = qMin(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return true;
    *error = QStringLiteral("the system lets the hub open %1 files (ulimit -Hn); %2 clients need %3")
                 .arg(limit.rlim_cur)
                 .arg(clients)
                 .arg(wanted);
    return false;
}

} // namespace Hub
