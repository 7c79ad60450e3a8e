#pragma once

#include "recording/reading.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// Reading back the record files that the panel's --record, lumatrolctl monitor and the hub write: CSV with
// its header, or JSON lines, told apart by their content.
namespace Recording
{

// Reads a record's bytes line by line, holding no more of them than the line being read, and hands each
// reading and alarm on as it reads it: the reader keeps only what it chooses to. Tells CSV from JSON lines by
// the first line and checks the CSV header. Lines that do not read as a reading (or an alarm) are left out
// and counted; an optical level that is not a number or is beyond +-1000 V reads as NaN (a gap), an RF level
// or phase beyond +-32767 as that bound, and both are counted; every such count is in note().
class RecordParser
{
public:
    using ReadingSink = std::function<void(const Reading &)>;
    using AlarmSink = std::function<void(const AlarmRecord &)>;

    static constexpr double plausibleOpticalV = 1000;
    static constexpr int plausibleWhole = 32767;

    RecordParser(ReadingSink onReading, AlarmSink onAlarm);

    // The next bytes of the file, in slices of any size. False, with error(), as soon as they show that the
    // file is no record file (its first line is no record's header); nothing more need be read then.
    bool add(const char *bytes, qint64 size);
    // After the last bytes. False, with error(), when the file holds no readings.
    bool finish();

    QString error() const { return problem; }
    // What was left out or changed and why, in one line; empty when nothing was.
    QString note() const;
    int readings() const { return readingCount; }

private:
    bool addLine(const QByteArray &line);

    ReadingSink onReading;
    AlarmSink onAlarm;
    QByteArray pending;    // the line being read, up to its end
    bool overlong = false; // the line being read is too long to be a reading: skipped to its end
    enum class Kind { Unknown, Csv, Json } kind = Kind::Unknown;
    int readingCount = 0;
    int unreadable = 0;
    int gaps = 0;
    int clipped = 0;
    bool cutShort = false;
    QString problem;
};

struct RecordFile {
    QVector<Reading> readings;   // in the file's order
    QVector<AlarmRecord> alarms; // the alarms a JSON lines file holds beside its readings
    QString unit;                // the unit the last reading names, if any
    QString note;                // what was left out and why, for the reader to show; empty when nothing was
};

// False, with *error saying why in one line, for a file that cannot be read or is no record file (a CSV
// file with other columns, say). A last line cut short (a run killed mid-write) and lines that do not read
// as a reading are left out and counted in the note. At most maxReadings are kept, the last ones.
bool readRecordFile(const QString &path, RecordFile *file, QString *error, int maxReadings = 7 * 864000);
bool parseRecords(const QByteArray &bytes, RecordFile *file, QString *error, int maxReadings = 7 * 864000);

// A time as the records write it ("2026-12-16T08:00:00.123Z", or any ISO 8601 form with a zone), in
// milliseconds since the epoch; false for anything else.
bool parseRecordTime(const QByteArray &text, qint64 *ms);

} // namespace Recording
