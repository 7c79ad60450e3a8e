#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace Lumatrol
{
struct MeasReply;
}

// One measurement of the unit as it is kept: what the Meas reply said, when it arrived and from which unit.
namespace Recording
{

struct Reading {
    qint64 timeNs = 0;   // when the reply arrived: nanoseconds since the epoch, UTC
    double opticalV = 0; // optical level, volts
    int rfLevelPct = 0;  // RF level, percent
    int phaseDeg = 0;    // phase, degrees
    char status = 0;     // the unit's status byte: '0' is OK, anything else an error
    QString unit;        // the unit's identity ("LUMA100 FW 1.2.3"); empty while it is not known
    QString unitName;    // which unit: the name the program was given, or its address; empty for none
};

// An alarm that started or ended, kept beside the readings (JSON lines and InfluxDB; a CSV file holds
// readings only).
struct AlarmRecord {
    qint64 timeNs = 0;
    QString kind; // "out of lock", "unit status", "unit silent", "link lost"
    bool active = true;
    QString text; // the line the program logs
    QString unit;
    QString unitName;
};

// A setting line the hub handed to the unit, or refused, and who sent it: the value the Status replies
// showed before and after it (refused: the same), as the setting describes it ("2.50 V"), or "not read back"
// for the set points the unit does not report.
struct SettingRecord {
    qint64 timeNs = 0;
    QString client;  // the client's address and port, "127.0.0.5:40312"
    QString host;    // its address alone, for a filter
    QString line;    // "OpticalSP 310"
    QString setting; // "optical", or empty for a line of no known setting
    QString before;
    QString after;
    QString refused; // why the hub did not pass it on; empty when it did
    QString unit;
    QString unitName;
};

// The parts of an identity as records keep them apart: the model ("LUMA100"), its first word, and the
// firmware
// ("1.2.3"), what follows "FW" (or else the first word); empty where the identity has none.
QString modelOf(const QString &identity);
QString firmwareOf(const QString &identity);

// The status byte as a number, for a database to average and graph: the digit's value, -1 for a byte that is
// not a digit (the text keeps it).
int statusCode(char status);

// The reading a Meas reply carries, or nothing when the reply ended before its last field: a record never
// holds a value the unit did not send.
std::optional<Reading> readingFromMeas(const Lumatrol::MeasReply &meas, qint64 timeNs, const QString &unit);

// The unit's identity as records name it, from the identity bytes of its answer to "?": exactly what the
// window title shows after "Lumatrol Driver ", printable ASCII only (Lumatrol::printableText), so the end
// byte that comes along with a short answer is gone.
QString unitFromIdentity(const QByteArray &identityText);

// Printable ASCII as it is; every other byte, and the backslash, as \xNN. Used for the status byte, which
// must show in a record even when it is not printable, and never reach a terminal, a CSV cell or a database
// as a control character.
QString escapedText(const QByteArray &bytes);

// ISO 8601 in UTC with milliseconds (the rest cut off): 2026-12-16T08:00:00.123Z.
QString isoTime(qint64 timeNs);

// The current time as a reading's timeNs. Finer than milliseconds, so readings taken in the same millisecond
// stay apart where times identify them (InfluxDB keeps one point per series and time).
qint64 nowNs();

} // namespace Recording
