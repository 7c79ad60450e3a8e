#include "app/mainwindow.h"

void MainWindow::FindSerialPorts()
{
    // Filled in with serial port discovery.
}

void MainWindow::on_SerialRefresh_clicked()
{
    FindSerialPorts();
}
