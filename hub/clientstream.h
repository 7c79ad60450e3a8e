#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

namespace Hub
{

// One client's connection as a stream of bytes, read and written with as few system calls as the platform
// allows. The hub may hold a thousand of them, each asking ten times a second: on Linux they sit on an epoll
// set of their own (clientstream_epoll.cpp) that the event loop watches as one descriptor, so a wake-up costs
// the same however many clients are connected; a read takes what the kernel holds without asking how much
// first, and a write goes to the kernel at once.
//
// The stream holds at most readBufferBytes of what the client sent; the rest waits in the kernel until lines
// are taken out.
class ClientStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int readBufferBytes = 4096;
    // Kernel memory per client stays small too: a client that does not read fills this, then the hub's own
    // bounded buffer.
    static constexpr int sendBufferBytes = 32 * 1024;

    // Takes the connected socket over: the stream closes it.
    explicit ClientStream(qintptr descriptor, QObject *parent = nullptr);
    ~ClientStream() override;

    // Null when the connection was reset before the hub took it, or the system would not watch it.
    QHostAddress peerAddress() const { return peer; }
    quint16 peerPort() const { return port; }

    qint64 bytesAvailable() const { return received.size(); }
    bool canReadLine() const { return received.contains('\n'); }
    // Up to and including the next line end, or maxBytes bytes when no line end comes within them.
    QByteArray readLine(int maxBytes);

    // Sends what the system takes now and keeps the rest until it takes that too.
    void write(const QByteArray &bytes);
    qint64 bytesToWrite() const { return unsent.size(); }

    // Ends the connection at once; unsent bytes are dropped and no signal follows.
    void abort();

signals:
    // New bytes arrived.
    void readyRead();
    // The client closed the connection, or it failed. Emitted once, never from inside write().
    void closed();

private:
    class Watcher;
    friend class Watcher;

    void readable();
    void writable();
    void fail();
    void watchFor(bool reading, bool writing);

    int fd;
    quint64 key;
    QHostAddress peer;
    quint16 port = 0;
    QByteArray received;
    QByteArray unsent;
    bool watchingReads = false;
    bool watchingWrites = false;
    bool ended = false;
};

// Raises the process's limit of open descriptors as far as needed for this many clients besides the hub's
// own files, within what the system allows; false, with *error, when the system allows too few.
bool reserveDescriptors(int clients, QString *error);

} // namespace Hub
