#include "app/mainwindow.h"
#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "ui/mainwindowform.h"

#include <QPixmap>
#include <QTimer>

void MainWindow::on_EthernetConnect_clicked()
{
    if (ethernetConnected) {
        // Button, LED and flag follow when the socket reports the disconnection.
        tcpSocket.disconnectFromHost();
        pollTimer->stop();
        return;
    }

    // A burst from the unit reaches ReadSerData in slices of at most 4 KiB, with the event loop running
    // between them; the rest waits in the kernel, so neither the window nor memory suffers from a flood.
    tcpSocket.setReadBufferSize(4096);
    tcpSocket.connectToHost(ui->HostIP->text(), Lumatrol::unitTcpPort, QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    // The same socket serves every attempt of the run: each signal must reach its slot once.
    connect(&tcpSocket, &QTcpSocket::connected, this, &MainWindow::socketConnected, Qt::UniqueConnection);
    connect(&tcpSocket, &QTcpSocket::disconnected, this, &MainWindow::socketDisconnected,
            Qt::UniqueConnection);
    connect(&tcpSocket, &QTcpSocket::readyRead, this, &MainWindow::ReadSerData, Qt::UniqueConnection);
}

void MainWindow::socketConnected()
{
    ethernetConnected = 1;
    startSession(ui->EthernetConnect);
    ui->DebugOut->appendPlainText(QStringLiteral("Ethernet conn"));
}

// The poll keeps running: it may still serve the serial link.
void MainWindow::socketDisconnected()
{
    ui->TCPLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Grey.png")));
    ui->EthernetConnect->setText(tr("Connect"));
    ethernetConnected = 0;
}
