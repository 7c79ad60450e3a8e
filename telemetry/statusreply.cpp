#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "telemetry/replyfields.h"
#include "ui_mainwindow.h"

// The unit's settings: "Status, <unused>, <loop c|o>, <beam>, <prop>, <int>, <optical sp>, <rf closed>,
// <rf open>, <phase gain x10>, <frequency Hz>, <unused>, <amplitude>".
//
// Each control moved here raises its handler, and a handler's command would echo the unit's own setting back
// to it. So the one-shot suppression is armed before every update; the routing disarms it after the frame. A
// reported loop change still sends its second command, "Status", and the unit answers with a reply that
// changes nothing.
void MainWindow::applyStatusReply()
{
    if (!nextField(rxBuffer) || !nextField(rxBuffer))
        return;

    suppressNextCommand = 1;
    if (firstByte(rxBuffer) == 'c')
        ui->ClosedLoop->setChecked(true);
    else
        ui->OpenLoop->setChecked(true);
    rxBuffer.remove(0, 1);
    if (!nextField(rxBuffer))
        return;

    suppressNextCommand = 1;
    if (fieldInt(rxBuffer, 1) != 0)
        ui->FirstOrder->setChecked(true);
    else
        ui->ZeroOrder->setChecked(true);
    if (!nextField(rxBuffer))
        return;

    for (QSlider *slider : {ui->PropGain, ui->IntGain, ui->OpticalPowerSP}) {
        suppressNextCommand = 1;
        slider->setValue(fieldInt(rxBuffer, 3));
        if (!nextField(rxBuffer))
            return;
    }

    // One RF field per loop mode; the mode just applied picks which one the slider shows.
    for (const QRadioButton *mode : {ui->ClosedLoop, ui->OpenLoop}) {
        if (mode->isChecked()) {
            suppressNextCommand = 1;
            ui->RFLevelSP->setValue(fieldInt(rxBuffer, 3));
        }
        if (!nextField(rxBuffer))
            return;
    }

    suppressNextCommand = 1;
    ui->PhaseGain->setValue(fieldReal(rxBuffer, 3) / 10);
    if (!nextField(rxBuffer))
        return;

    suppressNextCommand = 1;
    ui->FrequencySetting->setValue(fieldReal(rxBuffer, 9) / 1000000);
    if (!nextField(rxBuffer) || !nextField(rxBuffer))
        return;

    suppressNextCommand = 1;
    ui->Amplitude->setValue(fieldInt(rxBuffer, 4));
}
