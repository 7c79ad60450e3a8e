#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "protocol/replies.h"

namespace
{
// Set while a delivery is being walked. A handler raised by a decoding may wait on the serial port, which can
// emit readyRead again; a nested read would route newer bytes ahead of the ones still being walked.
bool walkingDelivery = false;
} // namespace

void MainWindow::ReadSerData()
{
    if (walkingDelivery)
        return;

    // With both links up only the socket is read. The serial port would otherwise keep every byte the unit
    // sends it for the rest of the run, so what it holds is dropped here.
    if (ethernetConnected && serialConnected)
        serialPort->readAll();

    QIODevice *source = ethernetConnected ? static_cast<QIODevice *>(&tcpSocket) : serialPort;
    walkingDelivery = true;
    collectFrames(source);
    walkingDelivery = false;
}

// Takes the bytes the link holds now and routes every frame they complete, in order; bytes behind the last
// end byte stay collected as the start of the next frame.
void MainWindow::collectFrames(QIODevice *source)
{
    const qint64 available = source->bytesAvailable();
    if (available <= 0)
        return;

    const QByteArray bytes = source->read(available);
    replyCollector.feed(bytes, [this](const QByteArray &) { routeFrame(); });
    // Bytes announced but not delivered count as start bytes.
    if (bytes.size() < available)
        replyCollector.clear();
}

// The decodings take the fields they read off the front of rxBuffer; the rest stays for the next frame.
void MainWindow::routeFrame()
{
    switch (Lumatrol::replyKind(rxBuffer)) {
    case Lumatrol::ReplyKind::Identity:
        showIdentityReply(Lumatrol::identityText(rxBuffer));
        break;
    case Lumatrol::ReplyKind::Status:
        applyStatusReply(Lumatrol::decodeStatusReply(rxBuffer));
        break;
    case Lumatrol::ReplyKind::Meas:
        showMeasReply(Lumatrol::decodeMeasReply(rxBuffer));
        break;
    case Lumatrol::ReplyKind::Other:
        break;
    }
    suppressNextCommand = 0;
}
