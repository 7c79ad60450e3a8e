#include "app/mainwindow.h"
#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "ui/about.h"
#include "ui_mainwindow.h"

#include <QTimer>

// Commands are formatted with QString::asprintf: its "." decimal point does not follow the locale, and the
// unit reads no other.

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
    commandText = QString::asprintf("%3.2f", ui->OpticalPowerSP->value() / 100.0);
    ui->OpticalValue->setText(commandText);
}

void MainWindow::on_RFLevelSP_valueChanged(int)
{
    commandText = QString::asprintf("%d", ui->RFLevelSP->value());
    ui->RFValue->setText(commandText);
}

void MainWindow::on_PhaseSP_valueChanged(int)
{
    commandText = QString::asprintf("%d", ui->PhaseSP->value());
    ui->PhaseValue->setText(commandText);
}

void MainWindow::on_PropGain_valueChanged(int)
{
    commandText = QString::asprintf("%d", ui->PropGain->value());
    ui->PropGainVal->setText(commandText);
}

void MainWindow::on_IntGain_valueChanged(int)
{
    commandText = QString::asprintf("%d", ui->IntGain->value());
    ui->IntGainVal->setText(commandText);
}

// A set point goes out when the operator lets go of its slider; the poll paused by the press resumes after
// it.
void MainWindow::on_OpticalPowerSP_sliderReleased()
{
    commandText = QString::asprintf("OpticalSP %u", unsigned(ui->OpticalPowerSP->value()));
    SendCommand();
    pollTimer->start(Lumatrol::pollIntervalMs);
}

void MainWindow::on_RFLevelSP_sliderReleased()
{
    // The slider means the RF level in closed loop and the RF gain in open loop; until a mode is chosen it
    // means neither, and nothing is sent.
    if (ui->ClosedLoop->isChecked()) {
        commandText = QString::asprintf("RFSP %u", unsigned(ui->RFLevelSP->value()));
        SendCommand();
    } else if (ui->OpenLoop->isChecked()) {
        commandText = QString::asprintf("RFGain %u", unsigned(ui->RFLevelSP->value()));
        SendCommand();
    }
    pollTimer->start(Lumatrol::pollIntervalMs);
}

void MainWindow::on_PhaseSP_sliderReleased()
{
    commandText = QString::asprintf("SetPhase %u", unsigned(ui->PhaseSP->value()));
    SendCommand();
    pollTimer->start(Lumatrol::pollIntervalMs);
}

void MainWindow::on_PropGain_sliderReleased()
{
    commandText = QString::asprintf("setpropgain %u", unsigned(ui->PropGain->value()));
    SendCommand();
    pollTimer->start(Lumatrol::pollIntervalMs);
}

void MainWindow::on_IntGain_sliderReleased()
{
    commandText = QString::asprintf("setintgain %u", unsigned(ui->IntGain->value()));
    SendCommand();
    pollTimer->start(Lumatrol::pollIntervalMs);
}

void MainWindow::on_TuneCB_clicked()
{
    if (ui->TuneCB->isChecked())
        commandText = QString::asprintf("Tune %u", unsigned(ui->TuneVal->value()));
    else
        commandText = QStringLiteral("Tune 0");
    SendCommand();
}

void MainWindow::on_TuneVal_editingFinished()
{
    on_TuneCB_clicked();
}

void MainWindow::on_Amplitude_editingFinished()
{
    commandText = QString::asprintf("SetAmp %u", unsigned(ui->Amplitude->value()));
    SendCommand();
}

void MainWindow::on_FrequencySetting_editingFinished()
{
    commandText = QString::asprintf("SetFreq %f", ui->FrequencySetting->value());
    SendCommand();
}

// The unit takes the phase gain in tenths of a percent.
void MainWindow::on_PhaseGain_editingFinished()
{
    commandText = QString::asprintf("PhaseGain %0.0f", ui->PhaseGain->value() * 10);
    SendCommand();
}

// ClosedLoop has no slot: choosing it unchecks OpenLoop, which reports false here.
void MainWindow::on_OpenLoop_toggled(bool checked)
{
    // The optical loop's own settings mean nothing while the loop is open.
    for (QWidget *control : std::initializer_list<QWidget *>{ui->OpticalPowerSP, ui->PropGain, ui->IntGain,
                                                             ui->PhaseGain, ui->ZeroOrder, ui->FirstOrder})
        control->setEnabled(!checked);

    commandText = checked ? QStringLiteral("SetLoop o") : QStringLiteral("SetLoop c");
    SendCommand();
    // The unit's settings change with the mode; ask for them again.
    commandText = QStringLiteral("Status");
    SendCommand();
}

// FirstOrder has no slot: choosing it unchecks ZeroOrder, which reports false here.
void MainWindow::on_ZeroOrder_toggled(bool checked)
{
    commandText = checked ? QStringLiteral("SetBeam 0") : QStringLiteral("SetBeam 1");
    SendCommand();
}
