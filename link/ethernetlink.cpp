#include "app/mainwindow.h"
#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "ui/mainwindowform.h"

#include <QPixmap>
#include <QTimer>

namespace
{
// An address that drops packets would hold an attempt for the system's connect timeout, about two minutes.
constexpr int connectTimeoutMs = 5000;
// A unit that does not read would hold a disconnection open for as long as bytes wait for it.
constexpr int disconnectGraceMs = 1000;
} // namespace

void MainWindow::on_EthernetConnect_clicked()
{
    if (ethernetConnected) {
        // Button, LED and flag follow when the socket reports the disconnection.
        tcpSocket.disconnectFromHost();
        pollTimer->stop();
        if (tcpSocket.state() != QAbstractSocket::UnconnectedState)
            ethernetDeadline->start(disconnectGraceMs);
        return;
    }

    // A click while an attempt runs gives it up for the address now in the field.
    if (tcpSocket.state() != QAbstractSocket::UnconnectedState)
        tcpSocket.abort();
    // A burst from the unit reaches ReadSerData in slices of at most 4 KiB, with the event loop running
    // between them; the rest waits in the kernel, so neither the window nor memory suffers from a flood.
    tcpSocket.setReadBufferSize(4096);
    tcpSocket.connectToHost(ui->HostIP->text(), Lumatrol::unitTcpPort, QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    ethernetDeadline->start(connectTimeoutMs);
    // The same socket serves every attempt of the run: each signal must reach its slot once.
    connect(&tcpSocket, &QTcpSocket::connected, this, &MainWindow::socketConnected, Qt::UniqueConnection);
    connect(&tcpSocket, &QTcpSocket::disconnected, this, &MainWindow::socketDisconnected,
            Qt::UniqueConnection);
    connect(&tcpSocket, &QTcpSocket::readyRead, this, &MainWindow::ReadSerData, Qt::UniqueConnection);
}

void MainWindow::socketConnected()
{
    ethernetDeadline->stop();
    ethernetConnected = 1;
    startSession(ui->EthernetConnect);
    ui->DebugOut->appendPlainText(QStringLiteral("Ethernet conn"));
}

// The poll keeps running: it may still serve the serial link.
void MainWindow::socketDisconnected()
{
    ethernetDeadline->stop();
    ui->TCPLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Grey.png")));
    ui->EthernetConnect->setText(tr("Connect"));
    ethernetConnected = 0;
}

// Abandons an attempt that is still connecting, or ends a disconnection that unsent bytes hold up (the
// socket then reports the disconnection at once).
void MainWindow::ethernetDeadlinePassed()
{
    const QAbstractSocket::SocketState state = tcpSocket.state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
        const QString host = tcpSocket.peerName();
        tcpSocket.abort();
        ui->DebugOut->appendPlainText(QStringLiteral("Ethernet timeout"));
        ui->statusBar->showMessage(tr("No answer from %1").arg(host), connectTimeoutMs);
    } else if (state != QAbstractSocket::UnconnectedState) {
        tcpSocket.abort();
    }
}
