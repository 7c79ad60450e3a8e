#include "protocol/replyfields.h"

#include <cstring>

namespace Lumatrol
{

namespace
{
// The slice to convert, ending where the slice ends, as the conversions need it. A field is read on every
// reply; a buffer kept for the purpose saves the allocation a copy of its own would cost.
const QByteArray &sliceToConvert(const QByteArray &frame, int at, int width)
{
    thread_local QByteArray slice;
    const int length = qMax(0, qMin(width, frame.size() - at));
    slice.resize(length);
    if (length > 0)
        std::memcpy(slice.data(), frame.constData() + at, size_t(length));
    return slice;
}
} // namespace

bool FieldWalk::next()
{
    const int comma = frame.indexOf(',', at);
    if (comma < 0) {
        at = frame.size();
        return false;
    }
    at = qMin(comma + 2, frame.size());
    return true;
}

void FieldWalk::skip(int bytes)
{
    at = qMin(at + bytes, frame.size());
}

char FieldWalk::firstByte() const
{
    return at < frame.size() ? frame.at(at) : '\0';
}

QByteArray FieldWalk::slice(int width) const
{
    return frame.mid(at, width);
}

int FieldWalk::integer(int width) const
{
    return sliceToConvert(frame, at, width).toInt(nullptr, 10);
}

double FieldWalk::real(int width) const
{
    return sliceToConvert(frame, at, width).toDouble();
}

} // namespace Lumatrol
