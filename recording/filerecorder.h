#pragma once

#include "recording/formats.h"
#include "recording/reading.h"

#include <QFile>
#include <QString>

// Appends readings to a file (or standard output), one whole line per reading. Each line goes out in one
// write, unbuffered, so a process stopped by a signal between readings leaves no half line behind and
// another program following the file sees every reading as it comes. A write that fails part-way (a full
// disk, a file size limit) is taken back off the file, so the file holds whole lines only and the next
// record, once there is room again, starts a line of its own; where bytes cannot be taken back (a pipe), the
// next record ends the cut line first.
//
// Opening never waits: a FIFO that no program reads is refused at once, not waited on where no signal could
// end the wait.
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
    // Opens the same path again, for a file that log rotation moved away: records go on in a new file there.
    bool reopen();
    bool isOpen() const { return file.isOpen(); }

    bool write(const Reading &reading);
    // An alarm beside the readings, where the format holds one (not CSV: true, and nothing written).
    bool write(const AlarmRecord &alarm);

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
    void takeBack(qint64 bytes);
    bool fail(const QString &what);

    Format recordFormat;
    QFile file;
    QString targetName;
    QByteArray pendingHeader;
    QString error;
    qint64 written = 0;
    bool readerLeft = false;
    bool lineCut = false; // the last write failed part-way and could not be taken back
};

} // namespace Recording
