/*
 * Builds the unit's reply texts and the frame around them with plain functions that keep no state;
 * a text is built first and framed afterwards.
 */
#include "sim/replies.h"

namespace Sim
{

namespace Replies
{

namespace
{
QByteArray padded(qint64 value, int width)
{
    // Pads but never cuts: 67 in width 3 gives 067, while 1234 stays four digits.
    return QByteArray::number(value).rightJustified(width, '0');
}
} // namespace

QByteArray framed(const QByteArray &text)
{
    // Built by count and fill, since a C string holding only 0x00 would give an empty array.
    return QByteArray(1, '\x00') + text + QByteArray(1, '\xFF');
}

QByteArray identityText()
{
    return QByteArrayLiteral("?, LUMA100 FW 1.2.3");
}

QByteArray statusText(const UnitSettings &s)
{
    const QList<QByteArray> fields = {
        "Status",
        "0",
        s.closedLoop ? "c" : "o",
        s.firstOrder ? "1" : "0",
        padded(s.propGain, 3),
        padded(s.intGain, 3),
        padded(s.opticalSetPoint, 3),
        padded(s.rfSetPoint, 3),
        padded(s.rfGain, 3),
        padded(s.phaseGain, 3),
        padded(s.frequencyHz, 9),
        s.tune > 0 ? "1" : "0",
        padded(s.amplitude, 4),
    };
    return fields.join(", ");
}

QByteArray measText(char status, int opticalHundredths, int rfPercent, int phaseDegrees)
{
    // '0', 245, 67 and 90 give "Meas, 0, 245, 067, 090".
    const QList<QByteArray> fields = {
        "Meas",
        QByteArray(1, status),
        padded(opticalHundredths, 3),
        padded(rfPercent, 3),
        padded(phaseDegrees, 3),
    };
    return fields.join(", ");
}

} // namespace Replies

} // namespace Sim
