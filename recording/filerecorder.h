#pragma once

#include "recording/formats.h"
#include "recording/reading.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QSocketNotifier;

// Appends readings to a file (or standard output), one whole line per reading. Each line goes out in one
// write, unbuffered, so a process stopped by a signal between readings leaves no half line behind and
// another program following the file sees every reading as it comes. A write that fails part-way (a full
// disk, a file size limit) is taken back off the file, so the file holds whole lines only and the next
// record, once there is room again, starts a line of its own; where bytes cannot be taken back (a pipe), the
// next record ends the cut line first.
//
// Opening never waits: a FIFO that no program reads is refused at once, not waited on where no signal could
// end the wait. Nor does writing to a FIFO (or a pipe named by its path): what its reader has not taken yet
// waits here, whole lines up to a bound, and goes out as the reader reads (from the event loop). Past the
// bound whole records are dropped and counted, never part of one, so a stalled reader holds up neither the
// program nor its event loop. Standard output is written as any Unix filter writes it, waiting for its
// reader.
//
// A CSV file gets its header, with the first record, only when it starts empty; appending to one that begins
// with another line is refused, so a run never mixes columns. A file whose last line was cut short (a run
// killed hard) gets that line ended first, so the new records start on a line of their own.
namespace Recording
{

class FileRecorder : public QObject
{
    Q_OBJECT

public:
    // What a FIFO's reader may fall behind by: about 7000 readings, ten minutes at the unit's pace.
    static constexpr qint64 defaultHoldLimitBytes = 1 << 20;

    explicit FileRecorder(Format format, QObject *parent = nullptr);
    ~FileRecorder() override;

    bool open(const QString &path);
    bool openStandardOutput();
    // Opens the same path again, for a file that log rotation moved away: records go on in a new file there.
    bool reopen();
    bool isOpen() const { return file.isOpen(); }

    // False when the file failed (see errorString); true when the record was written, is waiting for a
    // FIFO's reader, or was dropped because that reader fell too far behind.
    bool write(const Reading &reading);
    // An alarm beside the readings, where the format holds one (not CSV: true, and nothing written).
    bool write(const AlarmRecord &alarm);
    bool write(const SettingRecord &setting);

    // For a program that ends on every signal it handles: a write that a signal interrupts before any of its
    // record went out is given up (interrupted() then says so), rather than tried again, so the program gets
    // to act on the signal while its reader does not read. Only handlers installed without SA_RESTART
    // interrupt a write.
    void giveUpWhenInterrupted(bool giveUp) { giveUpOnSignal = giveUp; }
    bool interrupted() const { return interruptedWrite; }

    // A FIFO's reader may fall this far behind before records are dropped.
    void setHoldLimit(qint64 bytes) { holdLimitBytes = bytes; }
    qint64 heldRecords() const { return qint64(held.size()); }
    // Hands a FIFO's reader what waits for it, for at most deadlineMs, then emits finished(); what it has
    // not taken by then is dropped. At once for anything else.
    void finish(int deadlineMs);

    Format format() const { return recordFormat; }
    // Where the records go: the path, or "standard output".
    QString target() const { return targetName; }
    // Records written, or waiting for a FIFO's reader.
    qint64 recordsWritten() const { return written; }
    // What went wrong with the last open or write, naming the file.
    QString errorString() const { return error; }
    // The last write failed because the reader of a pipe went away (lumatrolctl monitor | head): no fault of
    // the records, the run is simply over.
    bool readerGone() const { return readerLeft; }

signals:
    // A FIFO's reader fell so far behind that records were dropped: once per episode, with their count, when
    // records go through again, or when the recorder finishes, closes or reopens.
    void recordsDropped(qint64 count);
    void finished();

private:
    enum class Put { Done, Dropped, Failed };

    void close();
    bool prepare(bool fileHasContent, const QByteArray &firstLine, bool endsWithNewline);
    Put put(const QByteArray &bytes);
    bool writeBytes(const QByteArray &bytes);
    Put hold(const QByteArray &record);
    bool sendHeld();
    void dropHeld();
    void reportDropped();
    void finishNow();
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
    bool giveUpOnSignal = false;
    bool interruptedWrite = false;

    // A FIFO: records its reader has not taken yet, oldest first; of the first, sentOfFirst bytes are out.
    QSocketNotifier *readerReady = nullptr;
    std::deque<QByteArray> held;
    qint64 heldBytes = 0;
    qint64 sentOfFirst = 0;
    qint64 holdLimitBytes = defaultHoldLimitBytes;
    qint64 dropped = 0; // in this episode
    QTimer finishDeadline;
};

} // namespace Recording
