// Meas frames through ReadSerData into the readout widgets of a shown (offscreen) panel, against reading the
// same bytes from the same kind of socket without decoding them.
//
// "buffered": many frames arrive in one delivery; the panel's socket holds them and each ReadSerData call
// takes one frame, as it does when the unit's frames queue up. The floor reads each frame with the same
// one-byte reads and keeps it, but decodes nothing. "delivered": one frame per write, each waited for until
// the panel shows it: the loopback transfer, the event loop and the repaint included. The floor is the same
// loop with a plain socket.
#include "benchpanel.h"
#include "benchutil.h"

#include "app/panelstate.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

const char *const unitHost = "127.0.0.200";

QByteArray measFrame(int i)
{
    const QByteArray text = QByteArray("Meas, 0, ") + QByteArray::number(i % 1000).rightJustified(3, '0') +
                            ", " + QByteArray::number(i * 7 % 101).rightJustified(3, '0') + ", " +
                            QByteArray::number(i % 360).rightJustified(3, '0');
    return '\0' + text + '\xff';
}

QString expectedPhase(int i)
{
    return QString::number(i % 360);
}

// The floor's reader: what the panel's reading step does with the bytes, without routing or decoding.
struct PlainReader {
    QTcpSocket *socket = nullptr;
    QByteArray frame;
    int frames = 0;

    void readOneFrame()
    {
        qint64 n = socket->bytesAvailable();
        char byte = 0;
        while (n-- > 0) {
            const QByteArray one = socket->read(1);
            byte = one.isEmpty() ? '\0' : one.at(0);
            if (byte == '\0')
                frame.clear();
            else
                frame.append(byte);
            if (byte == '\xff')
                break;
        }
        if (byte == '\xff')
            ++frames;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    Bench::prepareHeadlessEnvironment(config);
    QApplication app(argc, argv);
    const int batches = qMax(2, app.arguments().value(1, QStringLiteral("40")).toInt());
    const int batchSize = 100;
    const int delivered = qMax(100, app.arguments().value(2, QStringLiteral("2000")).toInt());

    QTcpServer unit;
    if (!unit.listen(QHostAddress(QString::fromLatin1(unitHost)), 2101)) {
        std::fprintf(stderr, "bench_replypath: cannot listen on %s:2101\n", unitHost);
        return 1;
    }
    auto window = Bench::makeShownPanel();
    if (!Bench::connectPanel(window.get(), QString::fromLatin1(unitHost)) ||
        !Bench::waitUntil([&] { return unit.hasPendingConnections(); }, 5000)) {
        std::fprintf(stderr, "bench_replypath: the panel did not connect\n");
        return 1;
    }
    QTcpSocket *toPanel = unit.nextPendingConnection();
    // Holding a set-point slider pauses the poll, so only the frames below reach the panel.
    QMetaObject::invokeMethod(window.get(), "on_OpticalPowerSP_sliderPressed", Qt::DirectConnection);
    QObject::connect(toPanel, &QTcpSocket::readyRead, [toPanel] { toPanel->readAll(); });

    QTcpSocket plain;
    plain.connectToHost(QString::fromLatin1(unitHost), 2101);
    if (!Bench::waitUntil([&] { return unit.hasPendingConnections(); }, 5000)) {
        std::fprintf(stderr, "bench_replypath: the plain reader did not connect\n");
        return 1;
    }
    QTcpSocket *toPlain = unit.nextPendingConnection();
    PlainReader reader;
    reader.socket = &plain;

    // Buffered: the first frame of each batch is decoded by the readyRead of its delivery, the rest by direct
    // calls of the slot, which is what the panel's later readyRead signals would do.
    int frameNumber = 0;
    qint64 panelNs = 0, floorNs = 0;
    for (int b = 0; b < batches; ++b) {
        QByteArray batch;
        for (int i = 0; i < batchSize; ++i)
            batch += measFrame(frameNumber + i);
        const QString first = expectedPhase(frameNumber);
        toPanel->write(batch);
        toPanel->flush();
        if (!Bench::waitUntil([&] { return Bench::labelText(window.get(), "PhaseValue") == first; }, 5000)) {
            std::fprintf(stderr, "bench_replypath: the panel did not decode a frame\n");
            return 1;
        }
        qint64 start = Bench::monotonicNs();
        for (int i = 1; i < batchSize; ++i)
            QMetaObject::invokeMethod(window.get(), "ReadSerData", Qt::DirectConnection);
        panelNs += Bench::monotonicNs() - start;
        frameNumber += batchSize;
        if (Bench::labelText(window.get(), "PhaseValue") != expectedPhase(frameNumber - 1)) {
            std::fprintf(stderr, "bench_replypath: the panel did not end on the batch's last frame\n");
            return 1;
        }

        toPlain->write(batch);
        toPlain->flush();
        if (!Bench::waitUntil([&] { return plain.bytesAvailable() >= batch.size(); }, 5000)) {
            std::fprintf(stderr, "bench_replypath: the plain reader did not receive the batch\n");
            return 1;
        }
        reader.readOneFrame();
        start = Bench::monotonicNs();
        for (int i = 1; i < batchSize; ++i)
            reader.readOneFrame();
        floorNs += Bench::monotonicNs() - start;
    }
    const int timedFrames = batches * (batchSize - 1);
    const double usBuffered = panelNs / 1e3 / timedFrames, usBufferedFloor = floorNs / 1e3 / timedFrames;

    // Delivered: one frame per write, each waited for until it shows.
    qint64 start = Bench::monotonicNs();
    for (int i = 0; i < delivered; ++i, ++frameNumber) {
        toPanel->write(measFrame(frameNumber));
        toPanel->flush();
        const QString phase = expectedPhase(frameNumber);
        if (!Bench::waitUntil([&] { return Bench::labelText(window.get(), "PhaseValue") == phase; }, 5000)) {
            std::fprintf(stderr, "bench_replypath: a delivered frame was not shown\n");
            return 1;
        }
    }
    const double usDelivered = (Bench::monotonicNs() - start) / 1e3 / delivered;
    QObject::connect(&plain, &QTcpSocket::readyRead, [&] { reader.readOneFrame(); });
    start = Bench::monotonicNs();
    for (int i = 0; i < delivered; ++i) {
        const int before = reader.frames;
        toPlain->write(measFrame(i));
        toPlain->flush();
        if (!Bench::waitUntil([&] { return reader.frames > before; }, 5000)) {
            std::fprintf(stderr, "bench_replypath: a delivered frame did not reach the plain reader\n");
            return 1;
        }
    }
    const double usDeliveredFloor = (Bench::monotonicNs() - start) / 1e3 / delivered;

    Bench::printRow(QStringLiteral("reply path, ReadSerData per Meas frame"), usBuffered, usBufferedFloor,
                    QStringLiteral("us"), QStringLiteral("< 20 us"), usBuffered < 20.0);
    Bench::printRow(QStringLiteral("reply path, frames per second"), 1e6 / usBuffered, 1e6 / usBufferedFloor,
                    QStringLiteral("1/s"), QString(), true);
    Bench::printRow(QStringLiteral("reply path, delivered and shown"), usDelivered, usDeliveredFloor,
                    QStringLiteral("us"), QString(), true);
    Bench::printNote(QStringLiteral("%1 frames through ReadSerData, %2 delivered one per write; floor: same "
                                    "bytes read one at a time from a plain socket")
                         .arg(timedFrames)
                         .arg(delivered));
    return 0;
}
