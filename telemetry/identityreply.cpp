#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "ui_mainwindow.h"

#include <QPixmap>

// The answer to "?": the link it came over is known to reach the unit, and the unit names itself in the
// title.
void MainWindow::showIdentityReply()
{
    QLabel *led = ethernetConnected ? ui->TCPLED : ui->USBLED;
    led->setPixmap(QPixmap(QStringLiteral(":/images/LED_Green.png")));

    // The identity and the nine bytes after it; a short reply gives fewer, up to and including its end byte.
    const QByteArray identity = rxBuffer.mid(3, 16);
    setWindowTitle(QString::fromUtf8(QByteArray("Lumatrol Driver ") + identity));
}
