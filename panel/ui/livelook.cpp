#include "panel/app/mainwindow.h"
#include "panel/session.h"
#include "panel/ui/mainwindowform.h"

// Whether what the window shows is live. With no link up nothing on it is: the readouts keep their last
// values in the look of a silent unit, the title no longer names a unit, and the controls that send are
// disabled, so that no set point shows on screen that the unit never got.

bool MainWindow::linkUp() const
{
    return unitSession->ethernetConnected() || unitSession->serialConnected();
}

void MainWindow::showLiveness()
{
    const bool live = linkUp();
    const bool readoutsLive = live && !readoutsStale;
    for (QWidget *readout : std::initializer_list<QWidget *>{ui->OpticalPower, ui->RFLevel, ui->OpticalValue,
                                                             ui->RFValue, ui->PhaseValue, ui->SysStatusLED})
        readout->setEnabled(readoutsLive);
    // The gains' labels show set points, which stay true while the unit is merely silent.
    ui->PropGainVal->setEnabled(live);
    ui->IntGainVal->setEnabled(live);
    if (!live)
        setWindowTitle(QStringLiteral("Lumatrol Driver "));
    enableControls();
}

void MainWindow::enableControls()
{
    const bool live = linkUp();
    // The optical loop's own settings mean nothing while the loop is open.
    const bool loopSettingsMatter = !ui->OpenLoop->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{ui->OpticalPowerSP, ui->PropGain, ui->IntGain,
                                                             ui->PhaseGain, ui->ZeroOrder, ui->FirstOrder})
        control->setEnabled(live && loopSettingsMatter);
    for (QWidget *control :
         std::initializer_list<QWidget *>{ui->RFLevelSP, ui->PhaseSP, ui->FrequencySetting, ui->Amplitude,
                                          ui->TuneCB, ui->TuneVal, ui->OpenLoop, ui->ClosedLoop})
        control->setEnabled(live);
}

void MainWindow::showReadoutsStale(bool stale)
{
    readoutsStale = stale;
    showLiveness();
}
