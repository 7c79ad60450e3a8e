#pragma once

#include "recording/formats.h"
#include "recording/reading.h"

#include <QFile>
#include <QString>

// Appends readings to a file (or standard output), one whole line per reading. Each line goes out in one
// write, unbuffered, so a process stopped by a signal between readings leaves no half line behind and
// another program following the file sees every reading as it comes.
//
// A CSV file gets its header, with the first record, only when it starts empty; appending to one that begins
// with another line is refused, so a run never mixes columns. A file whose last line was cut short (a run
// killed hard) gets that line ended first, so the new records start on a line of their own.
namespace Recording
{

class FileRecorder
{
public:
    explicit FileRecorder(Format format);

    bool open(const QString &path);
    bool openStandardOutput();
    bool isOpen() const { return file.isOpen(); }

    bool write(const Reading &reading);

    Format format() const { return recordFormat; }
    // Where the records go: the path, or "standard output".
    QString target() const { return targetName; }
    qint64 recordsWritten() const { return written; }
    // What went wrong with the last open or write, naming the file.
    QString errorString() const { return error; }
    // The last write failed because the reader of a pipe went away (lumatrolctl monitor | head): no fault of
    // the records, the run is simply over.
    bool readerGone() const { return readerLeft; }

private:
    bool prepare(bool fileHasContent, const QByteArray &firstLine, bool endsWithNewline);
    bool writeBytes(const QByteArray &bytes);
    bool fail(const QString &what);

    Format recordFormat;
    QFile file;
    QString targetName;
    QByteArray pendingHeader;
    QString error;
    qint64 written = 0;
    bool readerLeft = false;
};

} // namespace Recording
