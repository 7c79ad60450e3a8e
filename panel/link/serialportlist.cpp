#include "panel/link/serialportlist.h"

#include <QDir>
#include <QFile>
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

// An unreadable file gives an empty string, so a missing idProduct parses as 0, which discovery
// shows as "N/A".
QString readSysfsLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine(256)).trimmed();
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
#ifdef Q_OS_LINUX
    return cdcAcmPorts();
#else
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        ports.append(
            {info.portName(), info.description(), info.productIdentifier(), QString(), info.serialNumber()});
    }
    return ports;
#endif
}

QList<SerialPortEntry> cdcAcmPorts(const QString &sysfsRoot)
{
    static const QString cdcAcm = QStringLiteral("cdc_acm");
    QList<SerialPortEntry> ports;
    // The kernel's CDC-ACM driver names its ports ttyACM<n>; the driver link confirms it.
    const QDir ttys(sysfsRoot + QStringLiteral("/class/tty"), QStringLiteral("ttyACM*"), QDir::Name,
                    QDir::Dirs | QDir::System);
    for (const QString &name : ttys.entryList()) {
        if (ttyDriverName(name, sysfsRoot) != cdcAcm)
            continue;
        // The tty's device is the USB interface; the USB device above it names the product.
        const QString usbDevice = ttys.filePath(name) + QStringLiteral("/device/..");
        const QString product = readSysfsLine(usbDevice + QStringLiteral("/product"));
        const quint16 productId =
            quint16(readSysfsLine(usbDevice + QStringLiteral("/idProduct")).toUInt(nullptr, 16));
        ports.append(
            {name, product, productId, cdcAcm, readSysfsLine(usbDevice + QStringLiteral("/serial"))});
    }
    return ports;
}

QString serialNumberOf(const QString &portName)
{
    const QString name = QFileInfo(portName).fileName();
    for (const SerialPortEntry &port : availableSerialPorts()) {
        if (port.portName == name || port.portName == portName)
            return port.serialNumber;
    }
    return QString();
}

QString portOfSameUnit(const QString &portName, const QString &serialNumber,
                       const QList<SerialPortEntry> &ports)
{
    if (serialNumber.isEmpty())
        return portName;
    for (const SerialPortEntry &port : ports) {
        if (port.serialNumber == serialNumber)
            return port.portName;
    }
    return QString();
}

// Takes "ttyACM0" and "/dev/ttyACM0" alike, since only the last path part is used.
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
