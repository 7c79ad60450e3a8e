#include "app/mainwindow.h"
#include "app/panelstate.h"

#include <QTimer>

void MainWindow::SendPeriodicCmd()
{
    commandText = QStringLiteral("Meas");
    SendCommand();
}

// Holding a set-point slider pauses the poll; its release handler sends the set point and restarts it.
void MainWindow::on_OpticalPowerSP_sliderPressed()
{
    pollTimer->stop();
}

void MainWindow::on_RFLevelSP_sliderPressed()
{
    pollTimer->stop();
}

void MainWindow::on_PhaseSP_sliderPressed()
{
    pollTimer->stop();
}

void MainWindow::on_PropGain_sliderPressed()
{
    pollTimer->stop();
}

void MainWindow::on_IntGain_sliderPressed()
{
    pollTimer->stop();
}
