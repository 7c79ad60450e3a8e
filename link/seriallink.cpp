#include "app/mainwindow.h"

void MainWindow::on_SerialConnect_clicked()
{
    // Filled in with the serial link.
}

void MainWindow::SerialError(QSerialPort::SerialPortError error)
{
    Q_UNUSED(error);
}
