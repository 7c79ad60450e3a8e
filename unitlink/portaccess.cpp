/*
 * Turns a permission error on a serial port into advice for the user. portAccess() asks the system
 * about the device file, and openFailureHint() takes allowed access to mean a busy port and denied
 * access to mean a missing group membership.
 */
#include "unitlink/portaccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace UnitLink
{

namespace
{
// Debian and its derivatives give serial devices to this group.
const QString usualSerialGroup = QStringLiteral("dialout");

// "ttyACM0" becomes "/dev/ttyACM0"; a path that starts with a slash stays as it is.
QString devicePath(const QString &portName)
{
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}
} // namespace

PortAccess portAccess(const QString &portName)
{
    const QString path = devicePath(portName);
    PortAccess access;
#ifdef Q_OS_UNIX
    // A missing device file also gives false here, and an empty group below.
    access.readWrite = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
#else
    access.readWrite = true;
#endif
    access.group = QFileInfo(path).group();
    return access;
}

QString openFailureHint(const QString &portName, QSerialPort::SerialPortError error, const PortAccess &access,
                        const QString &userName)
{
    // Qt reports both a refused open and a port that another program holds as a permission error.
    if (error != QSerialPort::PermissionError)
        return QString();
    const QString name = QFileInfo(portName).fileName();
    if (access.readWrite)
        return QCoreApplication::translate(
                   "SerialLink",
                   "%1 is in use by another program (a serial terminal, ModemManager?): close it "
                   "and try again.")
            .arg(name);
    // Joining root is never advised: a file of group root, or one whose group is unknown, yields
    // dialout.
    const QString group =
        access.group.isEmpty() || access.group == QLatin1String("root") ? usualSerialGroup : access.group;
    // One arg() call with three values fills the places in a single pass, so a %2 inside the port
    // name would stay as it is.
    return QCoreApplication::translate("SerialLink", "No permission to open %1: add yourself to the group %2 "
                                                     "(sudo adduser %3 %2), then log in again.")
        .arg(name, group, userName.isEmpty() ? QStringLiteral("$USER") : userName);
}

QString openFailureHint(const QSerialPort &port)
{
    return openFailureHint(port.portName(), port.error(), portAccess(port.portName()),
                           qEnvironmentVariable("USER"));
}

} // namespace UnitLink
