#pragma once

#include <QByteArray>

// A reply frame as the unit sends it: a 0x00 start byte, the reply text, a 0xFF end byte.
inline QByteArray frame(const QByteArray &text)
{
    return QByteArray(1, '\0') + text + QByteArray(1, '\xff');
}

// The unit's replies as the panel's documentation gives them.
namespace Example
{
const QByteArray status = "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512";
const QByteArray statusOpenLoop = "Status, 0, o, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512";
const QByteArray meas = "Meas, 0, 245, 067, 090";
const QByteArray identity = "?, LUMA100 FW 1.2.3";
} // namespace Example
