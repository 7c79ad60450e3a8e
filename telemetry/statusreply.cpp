#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "protocol/replies.h"
#include "ui/editorfocus.h"
#include "ui/mainwindowform.h"

// Brings the controls into line with the unit's settings.
//
// Each control moved here raises its handler, and a handler's command would echo the unit's own setting back
// to it. So the one-shot suppression is armed before every update; the routing disarms it after the frame. A
// reported loop change still sends its second command, "Status", and the unit answers with a reply that
// changes nothing.
void MainWindow::applyStatusReply(const Lumatrol::StatusReply &settings)
{
    using Field = Lumatrol::StatusField;
    // A truncated reply moves the controls its fields reach, in field order, and leaves the others as they
    // are.
    auto reached = [&settings](Field field) {
        if (!settings.has(field))
            return false;
        suppressNextCommand = 1;
        return true;
    };

    if (reached(Field::Loop))
        (settings.closedLoop ? ui->ClosedLoop : ui->OpenLoop)->setChecked(true);
    if (reached(Field::Beam))
        (settings.firstOrder ? ui->FirstOrder : ui->ZeroOrder)->setChecked(true);
    if (reached(Field::PropGain))
        ui->PropGain->setValue(settings.propGain);
    if (reached(Field::IntGain))
        ui->IntGain->setValue(settings.intGain);
    if (reached(Field::OpticalSetPoint))
        ui->OpticalPowerSP->setValue(settings.opticalSetPoint);
    // One RF field per loop mode; the mode just applied picks which one the slider shows.
    if (ui->ClosedLoop->isChecked() && reached(Field::RfSetPoint))
        ui->RFLevelSP->setValue(settings.rfSetPoint);
    if (ui->OpenLoop->isChecked() && reached(Field::RfGain))
        ui->RFLevelSP->setValue(settings.rfGain);
    // The unit's values in the editors are no edits of the operator's.
    if (reached(Field::PhaseGain)) {
        ui->PhaseGain->setValue(settings.phaseGain);
        editorFocus->accept(ui->PhaseGain);
    }
    if (reached(Field::Frequency)) {
        ui->FrequencySetting->setValue(settings.frequencyMHz);
        editorFocus->accept(ui->FrequencySetting);
    }
    if (reached(Field::Amplitude)) {
        ui->Amplitude->setValue(settings.amplitude);
        editorFocus->accept(ui->Amplitude);
    }
}
