#include "protocol/replyfields.h"

#include <cstring>

namespace Lumatrol
{

namespace
{
// The slice to convert. A field is read on every reply; a buffer kept for the purpose saves the allocation a
// copy of its own would cost, and the conversion needs bytes that end where the slice ends.
const QByteArray &sliceToConvert(const QByteArray &reply, int width)
{
    if (reply.size() <= width)
        return reply;
    thread_local QByteArray slice;
    slice.resize(width);
    std::memcpy(slice.data(), reply.constData(), size_t(width));
    return slice;
}
} // namespace

bool nextField(QByteArray &reply)
{
    const int comma = reply.indexOf(',');
    if (comma < 0) {
        reply.resize(0); // keeps the buffer's room for the next frame
        return false;
    }
    reply.remove(0, comma + 2);
    return true;
}

QByteArray fieldSlice(const QByteArray &reply, int width)
{
    return reply.left(width);
}

char firstByte(const QByteArray &reply)
{
    return reply.isEmpty() ? '\0' : reply.at(0);
}

int fieldInt(const QByteArray &reply, int width)
{
    return sliceToConvert(reply, width).toInt(nullptr, 10);
}

double fieldReal(const QByteArray &reply, int width)
{
    return sliceToConvert(reply, width).toDouble();
}

} // namespace Lumatrol
