#pragma once

#include "recording/reading.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Reading back the record files that the panel's --record, lumatrolctl monitor and the hub write: CSV with
// its header, or JSON lines, told apart by their content.
namespace Recording
{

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
