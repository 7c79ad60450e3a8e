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
};

using SerialPortSource = std::function<QList<SerialPortEntry>()>;

// The system's serial ports (QSerialPortInfo::availablePorts(), with the driver from sysfs on Linux), unless
// a test has offered its own.
QList<SerialPortEntry> availableSerialPorts();

// The kernel driver behind a tty, read from <sysfsRoot>/class/tty/<name>/device/driver; empty when the tty
// has no device (a virtual terminal, a pseudo-terminal) or the tree does not exist.
QString ttyDriverName(const QString &portName, const QString &sysfsRoot = QStringLiteral("/sys"));

// The system's serial ports, whatever a test has offered: for a test source that adds ports to the real ones.
QList<SerialPortEntry> systemSerialPorts();

// Lets a test offer chosen ports (e.g. pseudo-terminals described as USB devices). An empty source restores
// the system's list. Production code never calls this.
void setSerialPortSourceForTesting(SerialPortSource source);

} // namespace Panel
