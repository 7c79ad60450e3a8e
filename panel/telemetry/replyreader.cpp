#include "panel/telemetry/replyreader.h"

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
    take(std::exchange(heldBack, QByteArray()));
}

void ReplyReader::route(QByteArray &rxBuffer)
{
    switch (Lumatrol::replyKind(rxBuffer)) {
    case Lumatrol::ReplyKind::Identity:
        emit identityReceived(Lumatrol::identityText(rxBuffer));
        break;
    case Lumatrol::ReplyKind::Status: {
        const Lumatrol::StatusReply settings = Lumatrol::decodeStatusReply(rxBuffer);
        rxBuffer.remove(0, settings.restAt);
        emit statusReceived(settings);
        break;
    }
    case Lumatrol::ReplyKind::Meas: {
        const Lumatrol::MeasReply readings = Lumatrol::decodeMeasReply(rxBuffer);
        rxBuffer.remove(0, readings.restAt);
        emit measReceived(readings);
        break;
    }
    case Lumatrol::ReplyKind::Other:
        break;
    }
    emit frameRouted();
}

} // namespace Panel
