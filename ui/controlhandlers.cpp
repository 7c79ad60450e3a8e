#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "ui/about.h"
#include "ui_mainwindow.h"

void MainWindow::on_AboutBtn_clicked()
{
    // Modeless and kept until the window goes: every click opens one more.
    auto *about = new About(this);
    about->show();
}

void MainWindow::on_ClearBtn_clicked()
{
    ui->CommandOut->clear();
    ui->SerPortIn->clear();
    ui->DebugOut->clear();
}

// The Command button has no function yet.
void MainWindow::on_CmdBtn_clicked() {}

void MainWindow::on_OpticalPowerSP_valueChanged(int) {}
void MainWindow::on_OpticalPowerSP_sliderReleased() {}
void MainWindow::on_RFLevelSP_valueChanged(int) {}
void MainWindow::on_RFLevelSP_sliderReleased() {}
void MainWindow::on_PhaseSP_valueChanged(int) {}
void MainWindow::on_PhaseSP_sliderReleased() {}
void MainWindow::on_PropGain_valueChanged(int) {}
void MainWindow::on_PropGain_sliderReleased() {}
void MainWindow::on_IntGain_valueChanged(int) {}
void MainWindow::on_IntGain_sliderReleased() {}
void MainWindow::on_TuneCB_clicked() {}
void MainWindow::on_Amplitude_editingFinished() {}
void MainWindow::on_FrequencySetting_editingFinished() {}
void MainWindow::on_PhaseGain_editingFinished() {}
void MainWindow::on_TuneVal_editingFinished() {}
void MainWindow::on_OpenLoop_toggled(bool) {}
void MainWindow::on_ZeroOrder_toggled(bool) {}
