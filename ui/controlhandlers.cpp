#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "protocol/commands.h"
#include "ui/about.h"
#include "ui/editorfocus.h"
#include "ui/mainwindowform.h"

#include <QTimer>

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

// A readout's text passes through commandText, which the next command replaces whole.
void MainWindow::showReadout(QLabel *label, const QString &text)
{
    commandText = text;
    label->setText(commandText);
}

// Readouts follow their sliders, whether moved by the operator or by a Status reply; they send nothing.
void MainWindow::on_OpticalPowerSP_valueChanged(int)
{
    showReadout(ui->OpticalValue, QString::asprintf("%3.2f", ui->OpticalPowerSP->value() / 100.0));
}

void MainWindow::on_RFLevelSP_valueChanged(int)
{
    showReadout(ui->RFValue, QString::asprintf("%d", ui->RFLevelSP->value()));
}

void MainWindow::on_PhaseSP_valueChanged(int)
{
    showReadout(ui->PhaseValue, QString::asprintf("%d", ui->PhaseSP->value()));
}

void MainWindow::on_PropGain_valueChanged(int)
{
    showReadout(ui->PropGainVal, QString::asprintf("%d", ui->PropGain->value()));
}

void MainWindow::on_IntGain_valueChanged(int)
{
    showReadout(ui->IntGainVal, QString::asprintf("%d", ui->IntGain->value()));
}

// A set point goes out when the operator lets go of its slider; the poll paused by the press resumes after
// it.
void MainWindow::on_OpticalPowerSP_sliderReleased()
{
    sendCommandText(Command::opticalSetPoint(ui->OpticalPowerSP->value()));
    resumePolling();
}

void MainWindow::on_RFLevelSP_sliderReleased()
{
    // The slider means the RF level in closed loop and the RF gain in open loop; until a mode is chosen it
    // means neither, and nothing is sent.
    if (ui->ClosedLoop->isChecked())
        sendCommandText(Command::rfSetPoint(ui->RFLevelSP->value()));
    else if (ui->OpenLoop->isChecked())
        sendCommandText(Command::rfGain(ui->RFLevelSP->value()));
    resumePolling();
}

void MainWindow::on_PhaseSP_sliderReleased()
{
    sendCommandText(Command::phase(ui->PhaseSP->value()));
    resumePolling();
}

void MainWindow::on_PropGain_sliderReleased()
{
    sendCommandText(Command::propGain(ui->PropGain->value()));
    resumePolling();
}

void MainWindow::on_IntGain_sliderReleased()
{
    sendCommandText(Command::intGain(ui->IntGain->value()));
    resumePolling();
}

void MainWindow::on_TuneCB_clicked()
{
    sendCommandText(ui->TuneCB->isChecked() ? Command::tune(ui->TuneVal->value()) : Command::tuneOff());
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
    sendCommandText(Command::amplitude(ui->Amplitude->value()));
}

void MainWindow::on_FrequencySetting_editingFinished()
{
    if (!editorFocus->takeEdit(ui->FrequencySetting))
        return;
    sendCommandText(Command::frequency(ui->FrequencySetting->value()));
}

void MainWindow::on_PhaseGain_editingFinished()
{
    if (!editorFocus->takeEdit(ui->PhaseGain))
        return;
    sendCommandText(Command::phaseGain(ui->PhaseGain->value()));
}

// ClosedLoop has no slot: choosing it unchecks OpenLoop, which reports false here.
void MainWindow::on_OpenLoop_toggled(bool checked)
{
    // The optical loop's own settings mean nothing while the loop is open.
    for (QWidget *control : std::initializer_list<QWidget *>{ui->OpticalPowerSP, ui->PropGain, ui->IntGain,
                                                             ui->PhaseGain, ui->ZeroOrder, ui->FirstOrder})
        control->setEnabled(!checked);

    sendCommandText(Command::loop(checked));
    // The unit's settings change with the mode; ask for them again.
    sendCommandText(Command::status());
}

// FirstOrder has no slot: choosing it unchecks ZeroOrder, which reports false here.
void MainWindow::on_ZeroOrder_toggled(bool checked)
{
    sendCommandText(Command::beam(checked));
}
