#pragma once

#include <QList>
#include <QString>

#include <functional>

// What port discovery needs to know of one serial port.
struct SerialPortEntry {
    QString portName;
    QString description;
    quint16 productIdentifier = 0;
};

using SerialPortSource = std::function<QList<SerialPortEntry>()>;

// The system's serial ports (QSerialPortInfo::availablePorts()), unless a test has offered its own.
QList<SerialPortEntry> availableSerialPorts();

// Lets a test offer chosen ports (e.g. pseudo-terminals described as USB devices). An empty source restores
// the system's list. Production code never calls this.
void setSerialPortSourceForTesting(SerialPortSource source);
