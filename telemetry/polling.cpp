#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "protocol/commands.h"
#include "protocol/unit.h"

#include <QTimer>

void MainWindow::SendPeriodicCmd()
{
    sendCommandText(Lumatrol::Command::meas());
    notePollSent();
}

// Every start restarts the interval, so the next poll comes one interval after the call.
void MainWindow::resumePolling()
{
    pollTimer->start(Lumatrol::pollIntervalMs);
}

// Holding a set-point slider pauses the poll; its release handler sends the set point and resumes it.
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
