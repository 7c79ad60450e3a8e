#pragma once

#include <QByteArray>

namespace Lumatrol
{

// A walk over the fields of a reply frame. Fields are separated by a comma and one more byte; numbers are
// fixed-width, zero-padded slices taken from the front of a field. The frame is only read: the walk keeps its
// own place in it.
class FieldWalk
{
public:
    explicit FieldWalk(const QByteArray &frame) : frame(frame) {}

    // Passes everything up to the next comma, then the comma and the byte after it, so the walk stands at the
    // following field. False, with the walk at the end of the frame, when no comma is left: the frame has
    // ended.
    bool next();
    // Passes bytes of the field the walk stands at (at most up to the end of the frame).
    void skip(int bytes);

    // The first byte where the walk stands, or 0 at the end of the frame.
    char firstByte() const;
    // The next width bytes (fewer at the end of the frame).
    QByteArray slice(int width) const;
    // A slice read as a decimal integer or a real; anything that is not a number as a whole reads as 0.
    int integer(int width) const;
    double real(int width) const;

    // Where the walk stands: the rest of the frame starts here.
    int position() const { return at; }

private:
    const QByteArray &frame;
    int at = 0;
};

} // namespace Lumatrol
