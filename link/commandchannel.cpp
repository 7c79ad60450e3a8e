#include "app/mainwindow.h"
#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "protocol/commands.h"
#include "ui/mainwindowform.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace
{
// A unit that stops reading must not make the socket's queue grow without end. A poll waits while this much
// is still unsent: the unit has not read the last one, and its answer would only be older.
constexpr qint64 pollQueueBytes = 1024;
// A setting is dropped, with a log line, only when this much waits.
constexpr qint64 settingQueueBytes = 64 * 1024;
} // namespace

// Writes commandText, ended by CR LF, to every link that is up: serial first, then TCP.
void MainWindow::SendCommand()
{
    if (suppressNextCommand) {
        suppressNextCommand = 0;
        return;
    }

    commandText += QLatin1String("\r\n");
    // Command texts hold no NUL; constData() stops the line at the first one all the same.
    const QByteArray line = commandText.toUtf8();

    if (serialConnected) {
        serialPort->write(line.constData());
        serialPort->flush();
        // flush() usually hands every byte to the device already; waiting then would only run into the
        // time-out.
        if (serialPort->bytesToWrite() > 0)
            serialPort->waitForBytesWritten(Lumatrol::serialWriteWaitMs);
    }
    if (ethernetConnected)
        writeToEthernet(line);
}

void MainWindow::writeToEthernet(const QByteArray &line)
{
    static const QByteArray pollLine = Lumatrol::Command::line(Lumatrol::Command::meas());
    const bool poll = line == pollLine;
    if (tcpSocket.bytesToWrite() >= (poll ? pollQueueBytes : settingQueueBytes)) {
        if (!poll)
            ui->DebugOut->appendPlainText(QStringLiteral("Ethernet: unit not reading, dropped ") +
                                          QString::fromUtf8(line.trimmed()));
        return;
    }
    tcpSocket.write(line.constData());
}

void MainWindow::sendCommandText(const QString &command)
{
    commandText = command;
    SendCommand();
}

// A link has just come up: the unit names itself and reports its settings, and polling starts.
void MainWindow::startSession(QPushButton *connectButton)
{
    sendCommandText(Lumatrol::Command::identify());
    sendCommandText(Lumatrol::Command::status());
    connectButton->setText(tr("Disconnect"));
    resumePolling();
}
