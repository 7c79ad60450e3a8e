#include "panel/link/serialportlist.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace Panel
{

namespace
{
SerialPortSource &testSource()
{
    static SerialPortSource source;
    return source;
}
} // namespace

QList<SerialPortEntry> availableSerialPorts()
{
    if (testSource())
        return testSource()();
    return systemSerialPorts();
}

QList<SerialPortEntry> systemSerialPorts()
{
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry port{info.portName(), info.description(), info.productIdentifier(), QString()};
#ifdef Q_OS_LINUX
        port.driver = ttyDriverName(port.portName);
#endif
        ports.append(port);
    }
    return ports;
}

QString ttyDriverName(const QString &portName, const QString &sysfsRoot)
{
    // The driver link of the device behind the tty, e.g. .../bus/usb/drivers/cdc_acm.
    const QString driverLink = sysfsRoot + QStringLiteral("/class/tty/") + QFileInfo(portName).fileName() +
                               QStringLiteral("/device/driver");
    const QString target = QFileInfo(driverLink).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

void setSerialPortSourceForTesting(SerialPortSource source)
{
    testSource() = std::move(source);
}

} // namespace Panel
