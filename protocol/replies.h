#pragma once

#include <QByteArray>
#include <QString>

// The unit's three replies as values. A frame is what the frame collector hands out: the reply text and its
// 0xFF end byte, behind whatever an earlier frame's reader left.
namespace Lumatrol
{

enum class ReplyKind { Identity, Status, Meas, Other };

// Where the frame's own text starts: behind the last end byte in front of its own, for a reader that keeps
// what an earlier frame left in front of the next one (the panel); 0 for a frame on its own.
int replyTextStart(const QByteArray &frame);

// A reply whose text leads with "Status" or "Meas" is that reply, whatever else it holds (a status byte "?"
// included). Otherwise case-sensitive searches over the text, in this order: "?" makes an identity reply,
// then "Status", then "Meas".
ReplyKind replyKind(const QByteArray &frame);

// The 16 bytes from offset 3 of an identity frame: the unit identity and the nine bytes after it, which the
// window title shows. Fewer when the frame is shorter; the end byte comes along when it falls inside.
QByteArray identityText(const QByteArray &frame);

// The bytes as text, printable ASCII only. The unit speaks ASCII; an end byte, a line break, a control
// character or a direction override from a faulty or hostile unit must not reach a title or a terminal.
QString printableText(const QByteArray &bytes);

// Status fields, counted from the first one after the keyword. Fields 1 and 11 carry nothing the panel uses.
enum class StatusField {
    Loop = 2,
    Beam,
    PropGain,
    IntGain,
    OpticalSetPoint,
    RfSetPoint,
    RfGain,
    PhaseGain,
    Frequency,
    Amplitude = 12,
};

// The unit's settings. A truncated frame reaches fewer fields: a value whose field was not reached keeps its
// default here, and a reader must leave whatever it would have set as it is.
struct StatusReply {
    int fieldsRead = 0;
    int restAt = 0;            // where the walk stopped: the last field read and everything behind it
    bool closedLoop = false;   // "c" closed, any other byte open
    bool firstOrder = false;   // beam order digit, not 0
    int propGain = 0;          // percent
    int intGain = 0;           // percent
    int opticalSetPoint = 0;   // hundredths of a volt
    int rfSetPoint = 0;        // percent, the closed loop's RF level
    int rfGain = 0;            // percent, the open loop's RF gain
    double phaseGain = 0.0;    // percent (the unit reports tenths)
    double frequencyMHz = 0.0; // the unit reports hertz
    int amplitude = 0;

    bool has(StatusField field) const { return fieldsRead >= int(field); }
};

// Measurement fields, counted from the first one after the keyword.
enum class MeasField { Status = 1, Optical, RfLevel, Phase };

struct MeasReply {
    int fieldsRead = 0;
    int restAt = 0;  // where the walk stopped: the last field read and everything behind it
    char status = 0; // '0' is OK, any other byte an error
    int optical = 0; // hundredths of a volt
    int rfLevel = 0; // percent
    int phase = 0;   // degrees

    bool has(MeasField field) const { return fieldsRead >= int(field); }
};

// Decode a Status or Meas frame. Numeric fields are fixed-width slices; one that is not a number as a whole
// reads as 0. restAt tells a reader that walks its receive buffer (the panel) what of the frame the decoding
// did not pass.
StatusReply decodeStatusReply(const QByteArray &frame);
MeasReply decodeMeasReply(const QByteArray &frame);

// A frame decoded once for all the consumers of a program: its kind and the value of that kind, with the
// frame beside them for the one that passes it on as it came (the hub to its clients).
struct DecodedReply {
    ReplyKind kind = ReplyKind::Other;
    QByteArray frame;
    QByteArray identity; // an identity reply's identityText()
    StatusReply status;  // a Status reply's settings
    MeasReply meas;      // a Meas reply's reading
};

DecodedReply decodeReply(const QByteArray &frame);

} // namespace Lumatrol
