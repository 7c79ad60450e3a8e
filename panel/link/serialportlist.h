#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace Panel
{

// What port discovery needs to know of one serial port.
struct SerialPortEntry {
    QString portName;
    QString description;
    quint16 productIdentifier = 0;
    // The kernel driver that serves the port ("cdc_acm", "ftdi_sio", ...), where the system tells (Linux);
    // empty elsewhere.
    QString driver;
    // The USB device's serial number, where it has one: the same unit on another port name has the same.
    QString serialNumber;
};

using SerialPortSource = std::function<QList<SerialPortEntry>()>;

// The serial ports discovery examines, unless a test has offered its own: on Linux the USB CDC-ACM ports,
// read from sysfs (QSerialPortInfo would walk every tty of the system through libudev first, the largest
// share of the panel's start-up); elsewhere the system's ports as QSerialPortInfo lists them.
QList<SerialPortEntry> availableSerialPorts();

// The CDC-ACM ports under <sysfsRoot>/class/tty, in name order, with the USB product string and identifier of
// the device behind each.
QList<SerialPortEntry> cdcAcmPorts(const QString &sysfsRoot = QStringLiteral("/sys"));

// The kernel driver behind a tty, read from <sysfsRoot>/class/tty/<name>/device/driver; empty when the tty
// has no device (a virtual terminal, a pseudo-terminal) or the tree does not exist.
QString ttyDriverName(const QString &portName, const QString &sysfsRoot = QStringLiteral("/sys"));

// The serial number of the USB device behind a port, from the ports listed now; empty when the port is not
// listed or its device has none.
QString serialNumberOf(const QString &portName);

// Where a unit that was on portName is now, among ports: for a device with a serial number, the port whose
// device has the same one, under whatever name; for one without, the same port name (a device path need not
// be listed: opening it tells). Empty while it is not back; never another unit's port.
QString portOfSameUnit(const QString &portName, const QString &serialNumber,
                       const QList<SerialPortEntry> &ports);

// The ports discovery examines on this system, whatever a test has offered: for a test source that adds ports
// to the real ones.
QList<SerialPortEntry> systemSerialPorts();

// Lets a test offer chosen ports (e.g. pseudo-terminals described as USB devices). An empty source restores
// the system's list. Production code never calls this. Process-wide because the window runs discovery in its
// constructor, before a test could reach any object of it, and the start-up benchmark runs the real main().
void setSerialPortSourceForTesting(SerialPortSource source);

} // namespace Panel
