#include "protocol/replies.h"

#include "protocol/replyfields.h"

#include <string_view>

namespace Lumatrol
{

int replyTextStart(const QByteArray &frame)
{
    // The frame's own end byte is its last; one in front of it ends an earlier frame.
    const int earlierEnd = frame.size() > 1 ? frame.lastIndexOf('\xff', frame.size() - 2) : -1;
    return earlierEnd + 1;
}

ReplyKind replyKind(const QByteArray &frame)
{
    const int start = replyTextStart(frame);
    const std::string_view text(frame.constData() + start, size_t(frame.size() - start));
    if (text.substr(0, 6) == "Status")
        return ReplyKind::Status;
    if (text.substr(0, 4) == "Meas")
        return ReplyKind::Meas;
    if (text.find('?') != std::string_view::npos)
        return ReplyKind::Identity;
    if (text.find("Status") != std::string_view::npos)
        return ReplyKind::Status;
    if (text.find("Meas") != std::string_view::npos)
        return ReplyKind::Meas;
    return ReplyKind::Other;
}

QByteArray identityText(const QByteArray &frame)
{
    return frame.mid(3, 16);
}

QString printableText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        if (byte >= ' ' && byte <= '~')
            text.append(QLatin1Char(byte));
    return text;
}

namespace
{
// Steps to the next field of a frame and counts it; false once the frame has run out of fields. Keeps the
// reply's rest where the walk stands.
template <typename Reply> struct CountingWalk {
    FieldWalk walk;
    Reply &reply;

    bool next()
    {
        const bool found = walk.next();
        if (found)
            ++reply.fieldsRead;
        reply.restAt = walk.position();
        return found;
    }
};
} // namespace

StatusReply decodeStatusReply(const QByteArray &frame)
{
    StatusReply reply;
    CountingWalk<StatusReply> fields{FieldWalk(frame), reply};
    const FieldWalk &walk = fields.walk;
    // The keyword goes, and with it whatever stood in front of it; field 1 is passed over.
    if (!fields.next() || !fields.next())
        return reply;

    reply.closedLoop = walk.firstByte() == 'c';
    // Only the loop byte counts; the rest of its field is passed over.
    fields.walk.skip(1);
    if (!fields.next())
        return reply;
    reply.firstOrder = walk.integer(1) != 0;
    if (!fields.next())
        return reply;
    reply.propGain = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.intGain = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.opticalSetPoint = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.rfSetPoint = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.rfGain = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.phaseGain = walk.real(3) / 10;
    if (!fields.next())
        return reply;
    reply.frequencyMHz = walk.real(9) / 1000000;
    // Field 11 is passed over.
    if (!fields.next() || !fields.next())
        return reply;
    reply.amplitude = walk.integer(4);
    return reply;
}

MeasReply decodeMeasReply(const QByteArray &frame)
{
    MeasReply reply;
    CountingWalk<MeasReply> fields{FieldWalk(frame), reply};
    const FieldWalk &walk = fields.walk;
    if (!fields.next())
        return reply;
    reply.status = walk.firstByte();
    if (!fields.next())
        return reply;
    reply.optical = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.rfLevel = walk.integer(3);
    if (!fields.next())
        return reply;
    reply.phase = walk.integer(3);
    return reply;
}

DecodedReply decodeReply(const QByteArray &frame)
{
    DecodedReply reply;
    reply.kind = replyKind(frame);
    reply.frame = frame;
    switch (reply.kind) {
    case ReplyKind::Identity:
        reply.identity = identityText(frame);
        break;
    case ReplyKind::Status:
        reply.status = decodeStatusReply(frame);
        break;
    case ReplyKind::Meas:
        reply.meas = decodeMeasReply(frame);
        break;
    case ReplyKind::Other:
        break;
    }
    return reply;
}

} // namespace Lumatrol
