#include "unitlink/seriallink.h"

#include "unitlink/portaccess.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace UnitLink
{

namespace
{
// A device whose other end has gone reads as hung up. Qt reports such a port (a pseudo-terminal whose master
// closed, for one) as a read error that it raises again on every pass of the event loop while the port stays
// open, not as a lost resource.
bool hungUp(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    pollfd watched{int(port.handle()), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(port);
    return false;
#endif
}
} // namespace

SerialLink::SerialLink(const QString &portName, QObject *parent)
    : Link(parent), portName(portName), port(this), closeDeadline(this)
{
    closeDeadline.setSingleShot(true);
    connect(&closeDeadline, &QTimer::timeout, this, &SerialLink::closePort);
    connect(&port, &QSerialPort::errorOccurred, this, &SerialLink::portError);
    connect(&port, &QSerialPort::readyRead, this, &SerialLink::readPort);
    connect(&port, &QSerialPort::bytesWritten, this, &SerialLink::bytesWritten);
}

SerialLink::~SerialLink()
{
    port.disconnect(this);
    port.close();
}

void SerialLink::open()
{
    if (state() != State::Closed)
        abort();
    port.setPortName(portName);
    setState(State::Opening);
    if (port.open(QIODevice::ReadWrite)) {
        port.setReadBufferSize(readChunkBytes());
        reportUp();
        return;
    }
    const QSerialPort::SerialPortError error = port.error();
    const QString hint = openFailureHint(port);
    const QString reason = port.errorString();
    port.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        reportOpenFailed(Failure::DeviceMissing, QStringLiteral("no such serial port"));
        return;
    case QSerialPort::PermissionError:
        reportOpenFailed(portAccess(portName).readWrite ? Failure::Busy : Failure::PermissionDenied,
                         hint.isEmpty() ? reason : hint);
        return;
    default:
        reportOpenFailed(Failure::Other, reason);
        return;
    }
}

void SerialLink::close(int graceMs)
{
    if (state() != State::Up)
        return;
    // What was written gets its time to leave; the port then closes, as the operator asked.
    if (port.bytesToWrite() == 0) {
        closePort();
        return;
    }
    setState(State::Closing);
    closeDeadline.start(graceMs);
}

void SerialLink::abort()
{
    closeDeadline.stop();
    if (state() == State::Closed)
        return;
    setState(State::Closing);
    closePort();
}

void SerialLink::closePort()
{
    closeDeadline.stop();
    port.close();
    port.clearError();
    if (state() != State::Closed)
        reportDown(QString());
}

qint64 SerialLink::unsentBytes() const
{
    return port.isOpen() ? port.bytesToWrite() : 0;
}

bool SerialLink::waitForWritten(int ms)
{
    return port.bytesToWrite() == 0 || port.waitForBytesWritten(ms);
}

bool SerialLink::waitForReceived(int ms)
{
    return isUp() && port.waitForReadyRead(ms);
}

void SerialLink::writeBytes(const QByteArray &bytes)
{
    port.write(bytes);
    // Hands the bytes to the device now; usually nothing is left to wait for afterwards.
    port.flush();
}

void SerialLink::portError(QSerialPort::SerialPortError error)
{
    if ((state() != State::Up && state() != State::Closing) || !port.isOpen())
        return;
    QString reason;
    if (error == QSerialPort::ResourceError)
        reason = QStringLiteral("the device went away (%1)").arg(port.errorString());
    else if ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && hungUp(port))
        reason = QStringLiteral("the device hung up");
    else
        return;
    closeDeadline.stop();
    port.close();
    port.clearError();
    reportDown(reason);
}

void SerialLink::readPort()
{
    reportReceived(port.readAll());
}

void SerialLink::bytesWritten()
{
    const qint64 unsent = port.bytesToWrite();
    if (state() == State::Closing && unsent == 0) {
        closePort();
        return;
    }
    reportWritten(unsent);
}

} // namespace UnitLink
