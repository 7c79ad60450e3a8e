#include "panel/telemetry/replyreader.h"

#include "protocol/refusal.h"

namespace Panel
{

void ReplyReader::take(const QByteArray &bytes)
{
    if (routing) {
        heldBack += bytes;
        return;
    }
    routing = true;
    collector.feed(bytes, [this](QByteArray &rxBuffer) { route(rxBuffer); });
    routing = false;
    takeHeldBack();
}

void ReplyReader::takeHeldBack()
{
    if (routing || heldBack.isEmpty())
        return;
    // The exchange empties heldBack before take() runs, so bytes held back during that call queue
    // up afresh; take() comes back here until nothing waits.
    take(std::exchange(heldBack, QByteArray()));
}

void ReplyReader::route(QByteArray &rxBuffer)
{
    // Each frame is read by its own text; what an earlier frame left stays in front of it in the buffer.
    const int start = Lumatrol::replyTextStart(rxBuffer);
    const QByteArray text = QByteArray::fromRawData(rxBuffer.constData() + start, rxBuffer.size() - start);
    switch (Lumatrol::replyKind(text)) {
    case Lumatrol::ReplyKind::Identity:
        emit identityReceived(Lumatrol::identityText(text));
        break;
    case Lumatrol::ReplyKind::Status: {
        const Lumatrol::StatusReply settings = Lumatrol::decodeStatusReply(text);
        rxBuffer.remove(0, start + settings.restAt);
        emit statusReceived(settings);
        break;
    }
    case Lumatrol::ReplyKind::Meas: {
        const Lumatrol::MeasReply readings = Lumatrol::decodeMeasReply(text);
        rxBuffer.remove(0, start + readings.restAt);
        emit measReceived(readings);
        break;
    }
    case Lumatrol::ReplyKind::Other:
        if (const std::optional<Lumatrol::Refusal> refusal = Lumatrol::refusal(text))
            emit settingRefused(refusal->command, refusal->reason);
        break;
    }
    emit frameRouted();
}

} // namespace Panel
