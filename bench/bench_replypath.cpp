// Meas frames over the Ethernet link through the session's reply reader into the readout widgets of a shown
// (offscreen) panel, against reading the same bytes from the same kind of socket without decoding them.
//
// "batch": 1000 frames arrive in one write; the time runs from the write until the panel has decoded the last
// of them and repainted, so the loopback transfer is shared by all frames and the figure is the reply path's
// own cost. The floor reads the same bytes from a plain socket and splits them into frames, decoding nothing.
// "one per write": each frame written alone and waited for: the loopback transfer, the event loop and the
// repaints included, against the same loop with the plain socket.
#include "bench/benchpanel.h"
#include "bench/benchutil.h"
#include "protocol/framecollector.h"

#include <QApplication>
#include <QEventLoop>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

const char *const unitHost = "127.0.0.200";

// Consecutive frames differ in every readout, so each one moves the optical bar (range 0 to 500).
QByteArray measFrame(int i)
{
    const QByteArray text = QByteArray("Meas, 0, ") + QByteArray::number(i % 500).rightJustified(3, '0') +
                            ", " + QByteArray::number(i % 101).rightJustified(3, '0') + ", " +
                            QByteArray::number(i % 180).rightJustified(3, '0');
    return '\0' + text + '\xff';
}

// The floor's reader: the bytes split into frames at the start and end bytes, nothing decoded or shown.
class PlainReader : public QObject
{
public:
    explicit PlainReader(QTcpSocket *socket) : socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = this->socket->readAll();
            received += bytes.size();
            collector.feed(bytes, [this](QByteArray &) { ++frames; });
            if (frames >= awaited && received >= awaitedBytes && loop)
                loop->quit();
        });
    }
    QTcpSocket *socket;
    Lumatrol::FrameCollector collector;
    int frames = 0;
    int awaited = 0;
    qint64 received = 0;
    qint64 awaitedBytes = 0;
    QEventLoop *loop = nullptr;
};

// Writes `bytes` to the panel or the floor and runs the event loop until `count()` has reached `target`.
// Returns the nanoseconds from the write to that moment, or -1 after five seconds.
qint64 timeDelivery(QTcpSocket *to, const QByteArray &bytes, QEventLoop &loop,
                    const std::function<int()> &count, int target)
{
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    limit.start(5000);
    const qint64 start = Bench::monotonicNs();
    to->write(bytes);
    to->flush();
    if (count() < target)
        loop.exec();
    // The repaints the readouts asked for are part of the path.
    QCoreApplication::processEvents();
    const qint64 elapsed = Bench::monotonicNs() - start;
    return timedOut || count() < target ? -1 : elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    Bench::prepareHeadlessEnvironment(config);
    QApplication app(argc, argv);
    const int batches = qMax(2, app.arguments().value(1, QStringLiteral("20")).toInt());
    const int batchSize = 1000;
    const int singles = qMax(100, app.arguments().value(2, QStringLiteral("2000")).toInt());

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
    PlainReader reader(&plain);

    QEventLoop loop;
    int decoded = 0, awaited = 0;
    QObject::connect(window->findChild<QSlider *>(QStringLiteral("OpticalPower")), &QSlider::valueChanged,
                     [&] {
                         if (++decoded >= awaited)
                             loop.quit();
                     });
    reader.loop = &loop;
    const auto panelCount = [&] { return decoded; };
    const auto plainCount = [&] { return reader.frames; };

    int frameNumber = 1;
    const auto send = [&](QTcpSocket *to, int frames, const std::function<int()> &count, int *target) {
        QByteArray bytes;
        for (int i = 0; i < frames; ++i)
            bytes += measFrame(frameNumber + i);
        *target = count() + frames;
        return timeDelivery(to, bytes, loop, count, *target);
    };

    qint64 batchNs = 0, batchFloorNs = 0, singleNs = 0, singleFloorNs = 0;
    for (int b = 0; b < batches; ++b) {
        const qint64 panel = send(toPanel, batchSize, panelCount, &awaited);
        const qint64 floor = send(toPlain, batchSize, plainCount, &reader.awaited);
        frameNumber += batchSize;
        if (panel < 0 || floor < 0) {
            std::fprintf(stderr, "bench_replypath: a batch was not decoded whole (%d of %d frames)\n",
                         decoded, awaited);
            return 1;
        }
        batchNs += panel;
        batchFloorNs += floor;
    }
    for (int i = 0; i < singles; ++i, ++frameNumber) {
        const qint64 panel = send(toPanel, 1, panelCount, &awaited);
        const qint64 floor = send(toPlain, 1, plainCount, &reader.awaited);
        if (panel < 0 || floor < 0) {
            std::fprintf(stderr, "bench_replypath: a frame written alone was not decoded\n");
            return 1;
        }
        singleNs += panel;
        singleFloorNs += floor;
    }

    // Line noise: a run of end bytes, then one frame. The time to that frame grows with the run's length, not
    // faster; the floor only receives the same bytes.
    for (const int kib : {64, 256}) {
        const QByteArray bytes = QByteArray(kib * 1024, '\xff') + measFrame(frameNumber++);
        awaited = decoded + 1;
        const qint64 panel = timeDelivery(toPanel, bytes, loop, panelCount, awaited);
        reader.awaited = 0;
        reader.awaitedBytes = reader.received + bytes.size();
        const auto plainKiB = [&] { return int(reader.received / 1024); };
        const qint64 floor = timeDelivery(toPlain, bytes, loop, plainKiB, int(reader.awaitedBytes / 1024));
        reader.awaitedBytes = 0;
        if (panel < 0 || floor < 0) {
            std::fprintf(stderr, "bench_replypath: the frame behind a %d KiB burst was not decoded\n", kib);
            return 1;
        }
        Bench::printRow(QStringLiteral("0xFF burst of %1 KiB, then a frame").arg(kib), panel / 1e6,
                        floor / 1e6, QStringLiteral("ms"), QString(), true);
    }

    const double frames = double(batches) * batchSize;
    const double us = batchNs / 1e3 / frames, usFloor = batchFloorNs / 1e3 / frames;
    Bench::printRow(QStringLiteral("reply path, per Meas frame (batch)"), us, usFloor, QStringLiteral("us"),
                    QStringLiteral("< 20 us"), us < 20.0);
    Bench::printRow(QStringLiteral("reply path, frames per second (batch)"), 1e6 / us, 1e6 / usFloor,
                    QStringLiteral("1/s"), QString(), true);
    Bench::printRow(QStringLiteral("reply path, one frame per write"), singleNs / 1e3 / singles,
                    singleFloorNs / 1e3 / singles, QStringLiteral("us"), QString(), true);
    Bench::printNote(
        QStringLiteral("%1 frames in batches of %2, %3 written alone; floor: the same bytes split "
                       "into frames from a plain loopback socket")
            .arg(frames)
            .arg(batchSize)
            .arg(singles));
    return 0;
}
