#include "app/mainwindow.h"
#include "app/panelstate.h"

namespace
{
// Far longer than any reply. A unit that streams bytes without ever sending a start byte would otherwise grow
// rxBuffer without end, and every routing searches all of it.
constexpr int maxCollectedBytes = 4096;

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
// end byte stay in rxBuffer as the start of the next frame.
void MainWindow::collectFrames(QIODevice *source)
{
    const qint64 available = source->bytesAvailable();
    if (available <= 0)
        return;

    const QByteArray bytes = source->read(available);
    for (const char byte : bytes) {
        if (byte == '\0') {
            rxBuffer.clear();
            continue;
        }
        rxBuffer.append(byte);
        if (byte == '\xff')
            routeFrame();
        else if (rxBuffer.size() > maxCollectedBytes)
            rxBuffer.clear();
    }
    // Bytes announced but not delivered count as start bytes.
    if (bytes.size() < available)
        rxBuffer.clear();
}

void MainWindow::routeFrame()
{
    if (rxBuffer.contains('?'))
        showIdentityReply();
    else if (rxBuffer.contains("Status"))
        applyStatusReply();
    else if (rxBuffer.contains("Meas"))
        showMeasReply();
    suppressNextCommand = 0;
}
