#include "app/mainwindow.h"
#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "link/portaccess.h"
#include "link/serialportlist.h"
#include "protocol/commands.h"
#include "ui/mainwindowform.h"

#include <QDeadlineTimer>
#include <QStatusBar>

namespace
{
// A port is probed only when the platform describes it this way (letter case included).
const QString probedDescription = QStringLiteral("USB Serial Device");
// On Linux the description is the device's own product string; what marks a USB virtual serial port there
// is the kernel's CDC-ACM driver.
const QString usbSerialDriver = QStringLiteral("cdc_acm");
// The log shows the answer from here on: in a framed identity reply, where the identity starts.
constexpr int matchShownFrom = 4;
constexpr int matchShownLength = 7;
// A unit gets this long after the last question to answer: the write wait and the pause that follows it.
constexpr int answerTimeMs = Lumatrol::serialWriteWaitMs + 100;

bool presentsAsUsbSerialDevice(const SerialPortEntry &port)
{
    return port.description.contains(probedDescription) || port.driver == usbSerialDriver;
}

// Nothing the unit sends later can change the outcome or the log line once the identity reply has ended (a
// frame end after the identity) and the answer holds every byte the log shows.
bool answerIsComplete(const QByteArray &answer)
{
    const int identity = answer.indexOf(Lumatrol::unitIdentity);
    return identity >= 0 && answer.indexOf('\xff', identity) >= 0 &&
           answer.size() >= matchShownFrom + matchShownLength;
}
} // namespace

// Lists the serial ports on which the unit answers "?" with its identity. Blocks the GUI thread while each
// port is probed; every port leaves one line in the log.
void MainWindow::FindSerialPorts()
{
    ui->serialPortInfoListBox->clear();
    ui->statusBar->clearMessage();
    static const QString notAvailable = QObject::tr("N/A");

    const bool linkWasOpen = serialConnected && serialPort->isOpen();
    // The probe reads the answer itself: the reply path must not take it during the probe's waits. The
    // error handler stays attached, so a device lost during a probe is still shown.
    const bool replyPathAttached =
        disconnect(serialPort, &QSerialPort::readyRead, this, &MainWindow::ReadSerData);

    const QList<SerialPortEntry> ports = availableSerialPorts();
    for (const SerialPortEntry &port : ports) {
        const QStringList record{port.portName, port.productIdentifier
                                                    ? QString::number(port.productIdentifier, 16)
                                                    : notAvailable};
        serialPort->setPortName(record.at(0));

        // Only a port that presents itself as a USB serial device is opened at all.
        const bool probed = presentsAsUsbSerialDevice(port);
        serialConnected = probed && serialPort->open(QIODevice::ReadWrite);

        QString tail = QStringLiteral(": Error");
        if (probed && !serialConnected) {
            // The log is out of sight; a unit on a refused or busy port would otherwise just be missing.
            const QString hint = openFailureHint(*serialPort);
            if (!hint.isEmpty())
                ui->statusBar->showMessage(hint);
        }
        if (serialConnected) {
            const QByteArray answer = probeForIdentity();
            if (answer.contains(Lumatrol::unitIdentity)) {
                // constData() of the copy ends at its first zero byte, as the log text must.
                const QByteArray shown = answer.mid(matchShownFrom, matchShownLength);
                tail = QStringLiteral(": OK, Match: ") + QString::fromUtf8(shown.constData());
                ui->serialPortInfoListBox->insertItem(ui->serialPortInfoListBox->count(), QIcon(),
                                                      record.at(0), QVariant(record));
            } else {
                tail = QStringLiteral(": OK, NoMatch");
            }
        }
        ui->DebugOut->appendPlainText(record.at(0) + tail);

        serialPort->close();
        serialConnected = 0;
    }

    if (replyPathAttached)
        connect(serialPort, &QSerialPort::readyRead, this, &MainWindow::ReadSerData, Qt::UniqueConnection);
    if (linkWasOpen && !serialPort->isOpen())
        showSerialLinkClosed();
}

// Sends "?" four times on the open port and returns what arrives until the answer is complete, or until the
// unit's time to answer is over.
QByteArray MainWindow::probeForIdentity()
{
    for (int i = 0; i < 3; ++i)
        sendCommandText(Lumatrol::Command::identify());
    serialPort->flush();
    sendCommandText(Lumatrol::Command::identify());

    // Waiting for the reply also writes whatever the port still holds.
    const QDeadlineTimer deadline(answerTimeMs);
    QByteArray answer = serialPort->readAll();
    while (!answerIsComplete(answer)) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !serialPort->waitForReadyRead(int(left)))
            break;
        answer += serialPort->readAll();
    }
    return answer;
}

void MainWindow::on_SerialRefresh_clicked()
{
    FindSerialPorts();
}
