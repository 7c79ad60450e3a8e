#include "hub/serialunitlink.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace
{
// A device whose other end has gone reads as hung up. Qt reports it (a pseudo-terminal whose master closed,
// for one) as a read error that comes back on every pass of the event loop while the port stays open, not as
// a lost resource.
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

SerialUnitLink::SerialUnitLink(const QString &path, QObject *parent) : UnitLink(parent), path(path)
{
    connect(&port, &QSerialPort::errorOccurred, this, &SerialUnitLink::portError);
    connect(&port, &QSerialPort::readyRead, this, &SerialUnitLink::readDevice);
    connect(&port, &QSerialPort::bytesWritten, this, &SerialUnitLink::reportDrained);
}

SerialUnitLink::~SerialUnitLink()
{
    port.disconnect(this);
    port.close();
}

void SerialUnitLink::attempt()
{
    port.setPortName(path);
    if (port.open(QIODevice::ReadWrite)) {
        attemptSucceeded();
        return;
    }
    const QString reason = port.errorString();
    port.clearError();
    attemptFailed(reason);
}

void SerialUnitLink::portError(QSerialPort::SerialPortError error)
{
    if (!isUp() || !port.isOpen())
        return;
    QString reason;
    if (error == QSerialPort::ResourceError)
        reason = QStringLiteral("the device went away (%1)").arg(port.errorString());
    else if ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && hungUp(port))
        reason = QStringLiteral("the device hung up");
    else
        return;
    port.close();
    port.clearError();
    lost(reason);
}
