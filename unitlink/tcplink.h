#pragma once

#include "unitlink/address.h"
#include "unitlink/link.h"

#include <QTcpSocket>
#include <QTimer>

namespace UnitLink
{

// Keep-alive probes and a time-out on unsent data on a connected socket, so that a peer that silently went
// away (power cut, cable pulled, a laptop closed) is noticed within about half a minute.
void detectDeadPeer(QAbstractSocket &socket);
void detectDeadPeer(qintptr descriptor);

// The unit over TCP. An attempt that has not connected within the connect time-out is given up (an address
// that drops packets would otherwise hold it for the system's two minutes). A connection whose peer has
// silently gone (power cut, cable pulled) is noticed within about half a minute by keep-alive probes and a
// time-out on unsent data, and then ends in down().
class TcpLink : public Link
{
    Q_OBJECT

public:
    static constexpr int defaultConnectTimeoutMs = 5000;

    explicit TcpLink(const Address &address = Address(), QObject *parent = nullptr);
    ~TcpLink() override;

    // The address the next open() connects to.
    void setAddress(const Address &address) { unitAddress = address; }
    const Address &address() const { return unitAddress; }
    void setConnectTimeout(int ms) { connectTimeoutMs = ms; }
    // Nothing held in Qt's buffers: each write handed to the system at once, rather than on the event
    // loop's next pass (which costs a wake-up), and each slice read from the system straight, without asking
    // first how many bytes wait. unsentBytes() then stays 0 until the system's own buffer is full. For a
    // program that keeps no backlog by unsentBytes() and reads only in its event loop (waitForReceived() is
    // not for it); set before the first open().
    void setUnbuffered(bool on) { unbuffered = on; }
    int connectTimeout() const { return connectTimeoutMs; }

    QString name() const override { return unitAddress.text(); }
    void open() override;
    void close(int graceMs = 1000) override;
    void abort() override;
    qint64 unsentBytes() const override;
    bool waitForWritten(int ms) override;
    bool waitForReceived(int ms) override;

protected:
    void writeBytes(const QByteArray &bytes) override;

private:
    void connected();
    void disconnected();
    void socketError(QAbstractSocket::SocketError error);
    void deadlinePassed();
    void readSocket();

    Address unitAddress;
    QTcpSocket socket;
    // Bounds the attempt while opening, and the wait for unsent bytes while closing.
    QTimer deadline;
    int connectTimeoutMs = defaultConnectTimeoutMs;
    bool unbuffered = false;
    QByteArray readSlice; // unbuffered: where each slice is read to
};

} // namespace UnitLink
