#pragma once

#include <QFile>
#include <QString>

#include <functional>

// Opening a record file to read it back: whatever path the operator picks, opening it never blocks and
// reading it never takes more than a file of records can hold.
namespace Recording
{

class RecordParser;

// Far more than a week of readings at the unit's pace.
constexpr qint64 maxRecordBytes = qint64(1) << 30;

// Opens path for reading if it is a regular file of at most maxRecordBytes. Anything else (a FIFO, whose
// open would wait for a writer; a device, endless or not; a directory) is refused, with *error saying in one
// line what it is.
bool openRecordInput(const QString &path, QFile *file, QString *error);

// Reads the opened file through the parser in slices of a MiB, at most maxRecordBytes, calling
// goOn(bytesRead, fileSize) after each slice: it stops reading, with *error "cancelled", when that returns
// false. False, with *error, when the file cannot be read or the parser refuses it.
bool readRecordInput(QFile &file, RecordParser &parser, QString *error,
                     const std::function<bool(qint64, qint64)> &goOn = nullptr);

} // namespace Recording
