#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "protocol/replies.h"
#include "recording/recorder.h"
#include "ui/mainwindowform.h"

#include <QPixmap>

// The answer to "?": the link it came over is known to reach the unit, and the unit names itself in the
// title.
void MainWindow::showIdentityReply(const QByteArray &identity)
{
    QLabel *led = ethernetConnected ? ui->TCPLED : ui->USBLED;
    led->setPixmap(QPixmap(QStringLiteral(":/images/LED_Green.png")));
    // Printable text only: a unit's reply must not put line breaks or direction overrides into the title.
    setWindowTitle(QStringLiteral("Lumatrol Driver ") + Lumatrol::printableText(identity));
    if (readingRecorder)
        readingRecorder->setIdentity(identity);
}
