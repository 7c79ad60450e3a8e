#include "panel/app/mainwindow.h"
#include "panel/session.h"
#include "panel/ui/mainwindowform.h"

#include <QMenu>
#include <QMenuBar>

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
}
