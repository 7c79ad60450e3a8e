#include "panel/app/mainwindow.h"
#include "panel/session.h"
#include "panel/ui/mainwindowform.h"
#include "panel/ui/snapshotactions.h"

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

// The menu bar's entries: what the operator may choose beside the form's controls.
void MainWindow::buildMenus()
{
    QMenu *linkMenu = ui->menuBar->addMenu(tr("&Link"));
    reconnectAction = linkMenu->addAction(tr("&Reconnect by itself"));
    reconnectAction->setObjectName(QStringLiteral("reconnectAction"));
    reconnectAction->setCheckable(true);
    reconnectAction->setChecked(unitSession->reconnects());
    reconnectAction->setToolTip(
        tr("Bring a lost link back by itself, to the same address or the same USB unit"));
    connect(reconnectAction, &QAction::toggled, unitSession, &Panel::Session::setReconnect);

    auto *snapshots = new Panel::SnapshotActions(unitSession, this);
    connect(snapshots, &Panel::SnapshotActions::message, ui->statusBar,
            [this](const QString &text) { ui->statusBar->showMessage(text); });
    QMenu *settingsMenu = ui->menuBar->addMenu(tr("&Settings"));
    QAction *save =
        settingsMenu->addAction(tr("&Save settings..."), snapshots, &Panel::SnapshotActions::chooseAndSave);
    save->setShortcut(QKeySequence::Save);
    save->setObjectName(QStringLiteral("saveSettingsAction"));
    QAction *restore = settingsMenu->addAction(tr("&Restore settings..."), snapshots,
                                               &Panel::SnapshotActions::chooseAndRestore);
    restore->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    restore->setObjectName(QStringLiteral("restoreSettingsAction"));
}
