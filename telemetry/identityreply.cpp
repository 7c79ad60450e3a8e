#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "ui/mainwindowform.h"

#include <QPixmap>

// The answer to "?": the link it came over is known to reach the unit, and the unit names itself in the
// title.
void MainWindow::showIdentityReply(const QByteArray &identity)
{
    QLabel *led = ethernetConnected ? ui->TCPLED : ui->USBLED;
    led->setPixmap(QPixmap(QStringLiteral(":/images/LED_Green.png")));
    setWindowTitle(QString::fromUtf8(QByteArray("Lumatrol Driver ") + identity));
}
