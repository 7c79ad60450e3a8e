#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "link/portaccess.h"
#include "ui/mainwindowform.h"

#include <QPixmap>
#include <QStatusBar>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace
{
// A device whose other end has gone reads as hung up. Qt reports such a port (a pseudo-terminal, for one)
// with a read error that it raises again on every event loop pass while the port stays open.
bool readEndHungUp(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    pollfd watched{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(port);
    return false;
#endif
}
} // namespace

void MainWindow::on_SerialConnect_clicked()
{
    if (serialConnected) {
        serialPort->close();
        serialConnected = 0;
        showSerialLinkClosed();
        pollTimer->stop();
        return;
    }

    serialPort->setPortName(ui->serialPortInfoListBox->currentText());
    serialConnected = serialPort->open(QIODevice::ReadWrite);
    if (!serialConnected) {
        // The button and LED stay as they are; only a refused or busy port says what to do.
        const QString hint = openFailureHint(*serialPort);
        if (!hint.isEmpty())
            ui->statusBar->showMessage(hint);
        return;
    }
    ui->statusBar->clearMessage();

    // The port object serves every open of the run: each signal must reach its slot once.
    connect(serialPort, &QSerialPort::errorOccurred, this, &MainWindow::SerialError, Qt::UniqueConnection);
    connect(serialPort, &QSerialPort::readyRead, this, &MainWindow::ReadSerData, Qt::UniqueConnection);

    startSession(ui->SerialConnect);
}

// Only a lost device matters; every other serial error leaves the link up. The button keeps "Disconnect",
// so the operator's next click opens the listed port again.
void MainWindow::SerialError(QSerialPort::SerialPortError error)
{
    const bool lost = error == QSerialPort::ResourceError ||
                      (error == QSerialPort::ReadError && serialPort->isOpen() && readEndHungUp(*serialPort));
    if (!lost)
        return;

    serialPort->close();
    ui->USBLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Red.png")));
    serialConnected = 0;
}

void MainWindow::showSerialLinkClosed()
{
    ui->USBLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Grey.png")));
    ui->SerialConnect->setText(tr("Connect"));
}
