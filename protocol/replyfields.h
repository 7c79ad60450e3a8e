#pragma once

#include <QByteArray>

// Walking the fields of a reply frame held in a byte array. Fields are separated by a comma and one more
// byte; numbers are fixed-width, zero-padded slices taken from the front of a field.
namespace Lumatrol
{

// Drops everything up to the next comma, then the comma and the byte after it, so the reply starts with the
// following field. Returns false, having emptied the reply, when no comma is left: the frame has ended.
bool nextField(QByteArray &reply);

// The first width bytes of the reply (all of it when shorter); the reply is left as it is.
QByteArray fieldSlice(const QByteArray &reply, int width);

// The reply's first byte, or 0 when it is empty.
char firstByte(const QByteArray &reply);

// A slice read as a decimal integer or a real; anything that is not a number as a whole reads as 0.
int fieldInt(const QByteArray &reply, int width);
double fieldReal(const QByteArray &reply, int width);

} // namespace Lumatrol
