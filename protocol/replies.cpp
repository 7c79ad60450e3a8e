#include "protocol/replies.h"

#include "protocol/replyfields.h"

#include <string_view>

namespace Lumatrol
{

ReplyKind replyKind(const QByteArray &frame)
{
    const std::string_view text(frame.constData(), size_t(frame.size()));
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
// Steps to the next field of a frame and counts it; false once the frame has run out of fields.
struct FieldWalk {
    QByteArray &frame;
    int &fieldsRead;

    bool next()
    {
        if (!nextField(frame))
            return false;
        ++fieldsRead;
        return true;
    }
};
} // namespace

StatusReply decodeStatusReply(QByteArray &frame)
{
    StatusReply reply;
    FieldWalk walk{frame, reply.fieldsRead};
    // The keyword goes, and with it whatever stood in front of it; field 1 is passed over.
    if (!walk.next() || !walk.next())
        return reply;

    reply.closedLoop = firstByte(frame) == 'c';
    // Only the loop byte counts; the rest of its field is passed over.
    frame.remove(0, 1);
    if (!walk.next())
        return reply;
    reply.firstOrder = fieldInt(frame, 1) != 0;
    if (!walk.next())
        return reply;
    reply.propGain = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.intGain = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.opticalSetPoint = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.rfSetPoint = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.rfGain = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.phaseGain = fieldReal(frame, 3) / 10;
    if (!walk.next())
        return reply;
    reply.frequencyMHz = fieldReal(frame, 9) / 1000000;
    // Field 11 is passed over.
    if (!walk.next() || !walk.next())
        return reply;
    reply.amplitude = fieldInt(frame, 4);
    return reply;
}

MeasReply decodeMeasReply(QByteArray &frame)
{
    MeasReply reply;
    FieldWalk walk{frame, reply.fieldsRead};
    if (!walk.next())
        return reply;
    reply.status = firstByte(frame);
    if (!walk.next())
        return reply;
    reply.optical = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.rfLevel = fieldInt(frame, 3);
    if (!walk.next())
        return reply;
    reply.phase = fieldInt(frame, 3);
    return reply;
}

} // namespace Lumatrol
