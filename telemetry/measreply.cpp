#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "telemetry/replyfields.h"
#include "ui_mainwindow.h"

#include <QPixmap>

// Readouts: "Meas, <status>, <optical>, <rf>, <phase>". The bars clamp to their range; the labels show the
// value as received.
void MainWindow::showMeasReply()
{
    if (!nextField(rxBuffer))
        return;

    // Loading an image ten times a second is wasted work: only a change of the status byte swaps it.
    const signed char status = static_cast<signed char>(firstByte(rxBuffer));
    if (status != lastStatusChar) {
        lastStatusChar = status;
        ui->SysStatusLED->setPixmap(QPixmap(status == '0' ? QStringLiteral(":/images/OK.png")
                                                          : QStringLiteral(":/images/Error.png")));
    }
    if (!nextField(rxBuffer))
        return;

    int value = fieldInt(rxBuffer, 3);
    ui->OpticalPower->setValue(value);
    commandText = QString::asprintf("%3.2f", value / 100.0);
    ui->OpticalValue->setText(commandText);
    if (!nextField(rxBuffer))
        return;

    value = fieldInt(rxBuffer, 3);
    ui->RFLevel->setValue(value);
    commandText = QString::asprintf("%d", value);
    ui->RFValue->setText(commandText);
    if (!nextField(rxBuffer))
        return;

    // The phase set point doubles as its readout; its handler writes the clamped value, the label then shows
    // the received one.
    value = fieldInt(rxBuffer, 3);
    ui->PhaseSP->setValue(value);
    commandText = QString::asprintf("%d", value);
    ui->PhaseValue->setText(commandText);
}
