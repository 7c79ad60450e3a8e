#pragma once

#include <QSerialPort>
#include <QString>

namespace UnitLink
{

// What the system says about a serial port's device file, for telling a refused open apart from a busy port.
struct PortAccess {
    bool readWrite = false; // this user may open the device for reading and writing
    QString group;          // the group that owns the device file
};

PortAccess portAccess(const QString &portName);

// One line that tells the operator why the port did not open and what to do about it; empty when there is
// nothing useful to say. Qt reports a refused open and a port that another program holds alike, as a
// permission error; the device file's access tells them apart.
QString openFailureHint(const QString &portName, QSerialPort::SerialPortError error, const PortAccess &access,
                        const QString &userName);

// The same for a port whose open has just failed.
QString openFailureHint(const QSerialPort &port);

} // namespace UnitLink
