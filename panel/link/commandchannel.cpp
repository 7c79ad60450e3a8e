#include "panel/link/commandchannel.h"

#include "panel/app/panelconstants.h"
#include "protocol/commands.h"
#include "unitlink/link.h"

namespace Panel
{

namespace
{
// A unit that stops reading must not make the socket's queue grow without end. A poll waits while this much
// is still unsent: the unit has not read the last one, and its answer would only be older.
constexpr qint64 pollQueueBytes = 1024;
// A setting is dropped, with a log line, only when this much waits.
constexpr qint64 settingQueueBytes = 64 * 1024;
} // namespace

CommandChannel::CommandChannel(UnitLink::Link *ethernet, UnitLink::Link *serial, QObject *parent)
    : QObject(parent), ethernet(ethernet), serial(serial)
{
}

bool CommandChannel::ethernetConnected() const
{
    return ethernet->isConnected();
}

bool CommandChannel::serialConnected() const
{
    return serial->isConnected();
}

void CommandChannel::send(const QString &command)
{
    text = command;
    sendCommandText();
}

void CommandChannel::sendCommandText()
{
    if (suppressNextCommand) {
        suppressNextCommand = false;
        return;
    }

    const QByteArray line = Lumatrol::Command::panelLine(text);

    bool written = false;
    if (serialConnected()) {
        serial->write(line);
        // The GUI thread waits, boundedly, until the line has left the port.
        serial->waitForWritten(Panel::serialWriteWaitMs);
        written = true;
    }
    if (ethernetConnected())
        written = writeToEthernet(line) || written;
    if (written)
        emit sent(QString::fromUtf8(line.chopped(2)));
}

bool CommandChannel::writeToEthernet(const QByteArray &line)
{
    static const QByteArray pollLine = Lumatrol::Command::line(Lumatrol::Command::meas());
    const bool poll = line == pollLine;
    if (ethernet->unsentBytes() >= (poll ? pollQueueBytes : settingQueueBytes)) {
        if (!poll)
            emit logLine(QStringLiteral("Ethernet: unit not reading, dropped ") +
                         QString::fromUtf8(line.trimmed()));
        return false;
    }
    ethernet->write(line);
    return true;
}

} // namespace Panel
