#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "protocol/replies.h"
#include "ui/mainwindowform.h"

#include <QPixmap>

// The bars clamp to their range; the labels show the value as received. A truncated reply updates the
// readouts its fields reach and leaves the others as they are.
void MainWindow::showMeasReply(const Lumatrol::MeasReply &readings)
{
    using Field = Lumatrol::MeasField;
    noteMeasReply();

    // Loading an image ten times a second is wasted work: only a change of the status byte swaps it.
    const signed char status = static_cast<signed char>(readings.status);
    if (readings.has(Field::Status) && status != lastStatusChar) {
        lastStatusChar = status;
        ui->SysStatusLED->setPixmap(QPixmap(status == '0' ? QStringLiteral(":/images/OK.png")
                                                          : QStringLiteral(":/images/Error.png")));
    }
    if (readings.has(Field::Optical)) {
        ui->OpticalPower->setValue(readings.optical);
        showReadout(ui->OpticalValue, QString::asprintf("%3.2f", readings.optical / 100.0));
    }
    if (readings.has(Field::RfLevel)) {
        ui->RFLevel->setValue(readings.rfLevel);
        showReadout(ui->RFValue, QString::asprintf("%d", readings.rfLevel));
    }
    if (readings.has(Field::Phase)) {
        // The phase set point doubles as its readout; its handler writes the clamped value, the label then
        // shows the received one.
        ui->PhaseSP->setValue(readings.phase);
        showReadout(ui->PhaseValue, QString::asprintf("%d", readings.phase));
    }
    if (readingRecorder)
        recordReading(readings);
}
