#include "panel/app/mainwindow.h"
#include "panel/session.h"
#include "panel/ui/about.h"
#include "panel/ui/editorfocus.h"
#include "panel/ui/mainwindowform.h"
#include "protocol/commands.h"

namespace Command = Lumatrol::Command;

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

// Readouts follow their sliders, whether moved by the operator or by a Status reply; they send nothing.
void MainWindow::on_OpticalPowerSP_valueChanged(int)
{
    ui->OpticalValue->setText(QString::asprintf("%3.2f", ui->OpticalPowerSP->value() / 100.0));
}

void MainWindow::on_RFLevelSP_valueChanged(int)
{
    ui->RFValue->setText(QString::asprintf("%d", ui->RFLevelSP->value()));
}

void MainWindow::on_PhaseSP_valueChanged(int)
{
    ui->PhaseValue->setText(QString::asprintf("%d", ui->PhaseSP->value()));
}

void MainWindow::on_PropGain_valueChanged(int)
{
    ui->PropGainVal->setText(QString::asprintf("%d", ui->PropGain->value()));
}

void MainWindow::on_IntGain_valueChanged(int)
{
    ui->IntGainVal->setText(QString::asprintf("%d", ui->IntGain->value()));
}

// A set point goes out when the operator lets go of its slider; the poll paused by the press resumes after
// it.
void MainWindow::on_OpticalPowerSP_sliderReleased()
{
    unitSession->send(Command::opticalSetPoint(ui->OpticalPowerSP->value()));
    unitSession->resumePolling();
}

void MainWindow::on_RFLevelSP_sliderReleased()
{
    // The slider means the RF level in closed loop and the RF gain in open loop; until a mode is chosen it
    // means neither, and nothing is sent.
    if (ui->ClosedLoop->isChecked())
        unitSession->send(Command::rfSetPoint(ui->RFLevelSP->value()));
    else if (ui->OpenLoop->isChecked())
        unitSession->send(Command::rfGain(ui->RFLevelSP->value()));
    unitSession->resumePolling();
}

void MainWindow::on_PhaseSP_sliderReleased()
{
    unitSession->send(Command::phase(ui->PhaseSP->value()));
    unitSession->resumePolling();
}

void MainWindow::on_PropGain_sliderReleased()
{
    unitSession->send(Command::propGain(ui->PropGain->value()));
    unitSession->resumePolling();
}

void MainWindow::on_IntGain_sliderReleased()
{
    unitSession->send(Command::intGain(ui->IntGain->value()));
    unitSession->resumePolling();
}

void MainWindow::on_TuneCB_clicked()
{
    unitSession->send(ui->TuneCB->isChecked() ? Command::tune(ui->TuneVal->value()) : Command::tuneOff());
}

// The editors send when the operator presses Enter, or leaves them after a change; focus passing through
// sends nothing.
void MainWindow::on_TuneVal_editingFinished()
{
    if (editorFocus->takeEdit(ui->TuneVal))
        on_TuneCB_clicked();
}

void MainWindow::on_Amplitude_editingFinished()
{
    if (!editorFocus->takeEdit(ui->Amplitude))
        return;
    unitSession->send(Command::amplitude(ui->Amplitude->value()));
}

void MainWindow::on_FrequencySetting_editingFinished()
{
    if (!editorFocus->takeEdit(ui->FrequencySetting))
        return;
    unitSession->send(Command::frequency(ui->FrequencySetting->value()));
}

void MainWindow::on_PhaseGain_editingFinished()
{
    if (!editorFocus->takeEdit(ui->PhaseGain))
        return;
    unitSession->send(Command::phaseGain(ui->PhaseGain->value()));
}

// ClosedLoop has no slot: choosing it unchecks OpenLoop, which reports false here.
void MainWindow::on_OpenLoop_toggled(bool checked)
{
    enableControls();
    unitSession->send(Command::loop(checked));
    // The unit's settings change with the mode; ask for them again.
    unitSession->send(Command::status());
}

// FirstOrder has no slot: choosing it unchecks ZeroOrder, which reports false here.
void MainWindow::on_ZeroOrder_toggled(bool checked)
{
    unitSession->send(Command::beam(checked));
}

// Holding a set-point slider pauses the poll; its release handler sends the set point and resumes it.
void MainWindow::on_OpticalPowerSP_sliderPressed()
{
    unitSession->pausePolling();
}

void MainWindow::on_RFLevelSP_sliderPressed()
{
    unitSession->pausePolling();
}

void MainWindow::on_PhaseSP_sliderPressed()
{
    unitSession->pausePolling();
}

void MainWindow::on_PropGain_sliderPressed()
{
    unitSession->pausePolling();
}

void MainWindow::on_IntGain_sliderPressed()
{
    unitSession->pausePolling();
}

// The session polls, reads and sends by itself; these steps are kept by name for whoever calls them.
void MainWindow::SendPeriodicCmd()
{
    unitSession->poll();
}

void MainWindow::SendCommand()
{
    unitSession->sendCommandText();
}

void MainWindow::ReadSerData()
{
    unitSession->readReplies();
}
