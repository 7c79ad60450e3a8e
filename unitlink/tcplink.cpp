#include "unitlink/tcplink.h"

namespace UnitLink
{

TcpLink::TcpLink(const Address &address, QObject *parent)
    : Link(parent), unitAddress(address), socket(this), deadline(this)
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &TcpLink::deadlinePassed);
    connect(&socket, &QTcpSocket::connected, this, &TcpLink::connected);
    connect(&socket, &QTcpSocket::disconnected, this, &TcpLink::disconnected);
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    connect(&socket, &QAbstractSocket::errorOccurred, this, &TcpLink::socketError);
#else
    connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error), this,
            &TcpLink::socketError);
#endif
    connect(&socket, &QTcpSocket::readyRead, this, &TcpLink::readSocket);
    connect(&socket, &QTcpSocket::bytesWritten, this, [this] { reportWritten(socket.bytesToWrite()); });
}

TcpLink::~TcpLink()
{
    // Ending with the program is no loss to report.
    socket.disconnect(this);
    socket.abort();
}

void TcpLink::open()
{
    if (state() != State::Closed)
        abort();
    setState(State::Opening);
    // Qt holds at most one slice of the unit's bytes; the rest waits in the kernel until it is read.
    socket.setReadBufferSize(readChunkBytes());
    deadline.start(connectTimeoutMs);
    socket.connectToHost(unitAddress.host, unitAddress.port,
                         unbuffered ? QIODevice::ReadWrite | QIODevice::Unbuffered : QIODevice::ReadWrite);
}

void TcpLink::close(int graceMs)
{
    switch (state()) {
    case State::Closed:
    case State::Closing:
        return;
    case State::Opening:
        abort();
        return;
    case State::Up:
        break;
    }
    setState(State::Closing);
    socket.disconnectFromHost(); // writes what is pending first
    if (socket.state() != QAbstractSocket::UnconnectedState)
        deadline.start(graceMs);
}

void TcpLink::abort()
{
    deadline.stop();
    const State before = state();
    if (before == State::Closed)
        return;
    if (before == State::Opening)
        setState(State::Closed);
    else
        setState(State::Closing);
    socket.abort();
    // A connected socket reports its end through disconnected() as it aborts; this covers one that did not.
    if (state() != State::Closed)
        reportDown(QString());
}

qint64 TcpLink::unsentBytes() const
{
    return state() == State::Closed ? 0 : socket.bytesToWrite();
}

bool TcpLink::waitForWritten(int ms)
{
    return socket.bytesToWrite() == 0 || socket.waitForBytesWritten(ms);
}

bool TcpLink::waitForReceived(int ms)
{
    return isUp() && socket.waitForReadyRead(ms);
}

void TcpLink::writeBytes(const QByteArray &bytes)
{
    socket.write(bytes);
    // Qt reports bytesWritten() only for what it sent from its own buffer later.
    if (unbuffered)
        reportWritten(socket.bytesToWrite());
}

void TcpLink::connected()
{
    deadline.stop();
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    detectDeadPeer(socket);
    reportUp();
}

void TcpLink::disconnected()
{
    deadline.stop();
    switch (state()) {
    case State::Up:
        reportDown(socket.error() == QAbstractSocket::RemoteHostClosedError || socket.errorString().isEmpty()
                       ? QStringLiteral("the unit closed the connection")
                       : socket.errorString());
        return;
    case State::Closing:
        reportDown(QString());
        return;
    case State::Opening:
    case State::Closed:
        return;
    }
}

void TcpLink::socketError(QAbstractSocket::SocketError error)
{
    // A link that was up reports its end through disconnected().
    if (state() != State::Opening)
        return;
    deadline.stop();
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        reportOpenFailed(Failure::Refused, QStringLiteral("refused the connection: no unit listens there"));
        return;
    case QAbstractSocket::HostNotFoundError:
        reportOpenFailed(Failure::HostNotFound, QStringLiteral("host not found"));
        return;
    default:
        reportOpenFailed(Failure::Other, socket.errorString());
        return;
    }
}

void TcpLink::deadlinePassed()
{
    if (state() == State::Opening) {
        setState(State::Closed);
        socket.abort();
        reportOpenFailed(Failure::TimedOut,
                         QStringLiteral("no connection within %1 ms").arg(connectTimeoutMs));
        return;
    }
    // A unit that does not read would hold the closing connection for as long as bytes wait for it.
    if (state() == State::Closing)
        abort();
}

void TcpLink::readSocket()
{
    if (!unbuffered) {
        reportReceived(socket.readAll());
        return;
    }
    readSlice.resize(int(readChunkBytes()));
    const qint64 got = socket.read(readSlice.data(), readSlice.size());
    if (got > 0) {
        reportReceived(QByteArray(readSlice.constData(), int(got)));
        return;
    }
    // An unbuffered socket that reads the end of the connection, or an error, drops it without a signal.
    if (got < 0 || socket.state() == QAbstractSocket::UnconnectedState) {
        socket.close();
        disconnected();
    }
}

} // namespace UnitLink
