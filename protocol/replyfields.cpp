#include "protocol/replyfields.h"

namespace Lumatrol
{

bool nextField(QByteArray &reply)
{
    const int comma = reply.indexOf(',');
    if (comma < 0) {
        reply.clear();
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
    return fieldSlice(reply, width).toInt(nullptr, 10);
}

double fieldReal(const QByteArray &reply, int width)
{
    return fieldSlice(reply, width).toDouble();
}

} // namespace Lumatrol
