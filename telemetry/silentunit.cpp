#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "ui/mainwindowform.h"

namespace
{
// About a second of polls: a unit that answers none of them has stopped answering (a pulled cable on a
// switch, a half-open connection), and the last readouts are no longer live.
constexpr int silentAfterPolls = 10;
} // namespace

void MainWindow::notePollSent()
{
    // A poll that reached no link cannot go unanswered.
    if (!ethernetConnected && !serialConnected)
        return;
    if (++unansweredPolls != silentAfterPolls)
        return;
    showReadoutsStale(true);
    ui->DebugOut->appendPlainText(QStringLiteral("Unit silent"));
}

void MainWindow::noteMeasReply()
{
    const bool wasSilent = unansweredPolls >= silentAfterPolls;
    unansweredPolls = 0;
    if (!wasSilent)
        return;
    showReadoutsStale(false);
    ui->DebugOut->appendPlainText(QStringLiteral("Unit answers again"));
}

// Stale readouts keep their last values in the disabled look, so nothing on the window moves.
void MainWindow::showReadoutsStale(bool stale)
{
    for (QWidget *readout : std::initializer_list<QWidget *>{ui->OpticalPower, ui->RFLevel, ui->OpticalValue,
                                                             ui->RFValue, ui->PhaseValue, ui->SysStatusLED})
        readout->setEnabled(!stale);
}
