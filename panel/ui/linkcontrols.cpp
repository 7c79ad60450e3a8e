#include "panel/app/mainwindow.h"
#include "panel/link/portdiscovery.h"
#include "panel/session.h"
#include "panel/ui/mainwindowform.h"
#include "unitlink/address.h"

#include <QPixmap>

// The two link boxes: Ethernet (host field, Connect, LED) and USB (port list, Refresh, Connect, LED). Each
// link has its own button and LED, and both may be up at once.

void MainWindow::on_EthernetConnect_clicked()
{
    // While a lost link is being brought back the button reads "Disconnect", and ends the attempts.
    if (unitSession->ethernetConnected() || unitSession->isReconnectingEthernet()) {
        // Button, LED and flag follow when the link reports its end.
        unitSession->disconnectEthernet();
        unitSession->pausePolling();
        return;
    }
    QString problem;
    const std::optional<UnitLink::Address> address = UnitLink::Address::parse(ui->HostIP->text(), &problem);
    if (!address) {
        ui->statusBar->showMessage(tr("Not an address: %1").arg(problem));
        return;
    }
    unitSession->connectEthernet(*address);
}

void MainWindow::socketConnected()
{
    ui->EthernetConnect->setText(tr("Disconnect"));
}

void MainWindow::socketDisconnected()
{
    ui->TCPLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Grey.png")));
    ui->EthernetConnect->setText(tr("Connect"));
    ui->statusBar->clearMessage();
}

// A lost link is being brought back: the LED red as for a lost device, the button ends the attempts, and the
// status bar says when the next one comes (until it comes).
void MainWindow::showReconnecting(QLabel *led, QPushButton *button, const QString &target, int delayMs,
                                  const QString &why)
{
    led->setPixmap(QPixmap(QStringLiteral(":/images/LED_Red.png")));
    button->setText(tr("Disconnect"));
    const QString message = tr("Reconnecting to %1 in %2 s").arg(target).arg(delayMs / 1000.0);
    ui->statusBar->showMessage(why.isEmpty() ? message : message + QLatin1Char(' ') + why, delayMs);
}

void MainWindow::on_SerialConnect_clicked()
{
    if (unitSession->serialConnected() || unitSession->isReconnectingSerial()) {
        unitSession->closeSerial();
        unitSession->pausePolling();
        return;
    }
    const QString port = ui->serialPortInfoListBox->currentText();
    if (port.isEmpty()) {
        ui->statusBar->showMessage(tr(
            "No USB port is listed: no unit answered on one. Plug the unit in, wait, then press Refresh."));
        return;
    }
    unitSession->openSerial(port);
}

// Only a lost device matters; the button keeps "Disconnect", so the operator's next click opens the listed
// port again.
void MainWindow::SerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError)
        ui->USBLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Red.png")));
}

void MainWindow::showSerialLinkClosed()
{
    ui->USBLED->setPixmap(QPixmap(QStringLiteral(":/images/LED_Grey.png")));
    ui->SerialConnect->setText(tr("Connect"));
    ui->statusBar->clearMessage();
}

// Lists the serial ports on which the unit answers "?" with its identity. Blocks the window while each port
// is probed; every port leaves one line in the log.
void MainWindow::FindSerialPorts()
{
    ui->serialPortInfoListBox->clear();
    ui->statusBar->clearMessage();
    const QList<Panel::PortDiscovery::Port> found = discovery->run();
    for (const Panel::PortDiscovery::Port &port : found)
        ui->serialPortInfoListBox->insertItem(ui->serialPortInfoListBox->count(), QIcon(), port.name,
                                              QVariant(port.record));
}

void MainWindow::on_SerialRefresh_clicked()
{
    FindSerialPorts();
}
