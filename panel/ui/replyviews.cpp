#include "panel/app/mainwindow.h"
#include "panel/session.h"
#include "panel/ui/editorfocus.h"
#include "panel/ui/mainwindowform.h"
#include "protocol/replies.h"

#include <QPixmap>

// What the unit's replies show on the window.

// The answer to "?": the link it came over is known to reach the unit, and the unit names itself in the
// title.
void MainWindow::showIdentityReply(const QByteArray &identity)
{
    QLabel *led = unitSession->ethernetConnected() ? ui->TCPLED : ui->USBLED;
    led->setPixmap(QPixmap(QStringLiteral(":/images/LED_Green.png")));
    // Printable text only: a unit's reply must not put line breaks or direction overrides into the title.
    setWindowTitle(QStringLiteral("Lumatrol Driver ") + Lumatrol::printableText(identity));
}

// Brings the controls into line with the unit's settings. Each control moved here raises its handler, whose
// command would echo the unit's own setting back to it, so the session's echo suppression is armed before
// every update. A reported loop change still sends its second command, "Status", and the unit answers with a
// reply that changes nothing.
//
// A slider the operator holds and an editor the operator is typing into keep what the operator made of them:
// the operator's value goes out when the drag or the edit ends. Through lumatrol-hub such a reply may come
// at any time, when another client changes a setting.
void MainWindow::applyStatusReply(const Lumatrol::StatusReply &settings)
{
    using Field = Lumatrol::StatusField;
    // A truncated reply moves the controls its fields reach, in field order, and leaves the others as they
    // are.
    auto reached = [&](Field field) {
        if (!settings.has(field))
            return false;
        unitSession->armEchoSuppression();
        return true;
    };
    auto free = [](const QSlider *slider) { return !slider->isSliderDown(); };
    auto notTyping = [this](const QAbstractSpinBox *editor) { return !editorFocus->isEditing(editor); };

    if (reached(Field::Loop))
        (settings.closedLoop ? ui->ClosedLoop : ui->OpenLoop)->setChecked(true);
    if (reached(Field::Beam))
        (settings.firstOrder ? ui->FirstOrder : ui->ZeroOrder)->setChecked(true);
    if (free(ui->PropGain) && reached(Field::PropGain))
        ui->PropGain->setValue(settings.propGain);
    if (free(ui->IntGain) && reached(Field::IntGain))
        ui->IntGain->setValue(settings.intGain);
    if (free(ui->OpticalPowerSP) && reached(Field::OpticalSetPoint))
        ui->OpticalPowerSP->setValue(settings.opticalSetPoint);
    // One RF field per loop mode; the mode just applied picks which one the slider shows.
    if (ui->ClosedLoop->isChecked() && free(ui->RFLevelSP) && reached(Field::RfSetPoint))
        ui->RFLevelSP->setValue(settings.rfSetPoint);
    if (ui->OpenLoop->isChecked() && free(ui->RFLevelSP) && reached(Field::RfGain))
        ui->RFLevelSP->setValue(settings.rfGain);
    // The unit's values in the editors are no edits of the operator's.
    if (notTyping(ui->PhaseGain) && reached(Field::PhaseGain)) {
        ui->PhaseGain->setValue(settings.phaseGain);
        editorFocus->accept(ui->PhaseGain);
    }
    if (notTyping(ui->FrequencySetting) && reached(Field::Frequency)) {
        ui->FrequencySetting->setValue(settings.frequencyMHz);
        editorFocus->accept(ui->FrequencySetting);
    }
    if (notTyping(ui->Amplitude) && reached(Field::Amplitude)) {
        ui->Amplitude->setValue(settings.amplitude);
        editorFocus->accept(ui->Amplitude);
    }
}

// The bars clamp to their range; the labels show the value as received. A truncated reply updates the
// readouts its fields reach and leaves the others as they are.
void MainWindow::showMeasReply(const Lumatrol::MeasReply &readings)
{
    using Field = Lumatrol::MeasField;
    // Loading an image ten times a second is wasted work: only a change of the status byte swaps it.
    const signed char status = static_cast<signed char>(readings.status);
    if (readings.has(Field::Status) && status != shownStatusByte) {
        shownStatusByte = status;
        ui->SysStatusLED->setPixmap(QPixmap(status == '0' ? QStringLiteral(":/images/OK.png")
                                                          : QStringLiteral(":/images/Error.png")));
    }
    if (readings.has(Field::Optical)) {
        ui->OpticalPower->setValue(readings.optical);
        ui->OpticalValue->setText(QString::asprintf("%3.2f", readings.optical / 100.0));
    }
    if (readings.has(Field::RfLevel)) {
        ui->RFLevel->setValue(readings.rfLevel);
        ui->RFValue->setText(QString::asprintf("%d", readings.rfLevel));
    }
    if (readings.has(Field::Phase)) {
        // The phase set point doubles as its readout; its handler writes the clamped value, the label then
        // shows the received one.
        ui->PhaseSP->setValue(readings.phase);
        ui->PhaseValue->setText(QString::asprintf("%d", readings.phase));
    }
}
