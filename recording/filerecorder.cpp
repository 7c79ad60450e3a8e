#include "recording/filerecorder.h"

#include "recording/recordtarget.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace Recording
{

namespace
{
QString reason(int cause)
{
    return QString::fromLocal8Bit(std::strerror(cause));
}
} // namespace

FileRecorder::FileRecorder(Format format, QObject *parent) : QObject(parent), recordFormat(format)
{
    finishDeadline.setSingleShot(true);
    connect(&finishDeadline, &QTimer::timeout, this, [this] {
        dropHeld();
        finishNow();
    });
}

// Quietly: what a FIFO's reader never took is reported by finish() or reopen(), not on the way out.
FileRecorder::~FileRecorder()
{
    delete readerReady;
}

bool FileRecorder::open(const QString &path)
{
    targetName = path;
    lineCut = false;
    const RecordTarget target = openRecordTarget(path);
    if (target.fd < 0)
        return fail(target.problem);
    const int fd = target.fd;
    const bool fifo = target.fifo;
    const bool hasContent = target.existingBytes > 0;
    // O_APPEND appends; Qt's own Append would seek, which a device or a pipe refuses with a warning.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    if (fifo) {
        readerReady = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        readerReady->setEnabled(false);
        connect(readerReady, &QSocketNotifier::activated, this, [this] { sendHeld(); });
    }

    QByteArray firstLine;
    bool endsWithNewline = true;
    if (hasContent) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly)) {
            close();
            return fail(existing.errorString());
        }
        firstLine = existing.readLine(4096);
        existing.seek(target.existingBytes - 1);
        endsWithNewline = existing.read(1) == "\n";
    }
    return prepare(hasContent, firstLine, endsWithNewline);
}

bool FileRecorder::reopen()
{
    close();
    return open(targetName);
}

bool FileRecorder::openStandardOutput()
{
    targetName = QStringLiteral("standard output");
    if (!file.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return fail(file.errorString());
    // Output appended to a file by the shell (>>) keeps the one header it already has. What is already there
    // cannot be read back through this handle, so it is taken as this format's.
    const bool hasContent = !file.isSequential() && file.size() > 0;
    return prepare(hasContent, headerLine(recordFormat), true);
}

void FileRecorder::close()
{
    dropHeld();
    reportDropped();
    delete readerReady;
    readerReady = nullptr;
    file.close();
}

bool FileRecorder::prepare(bool fileHasContent, const QByteArray &firstLine, bool endsWithNewline)
{
    const QByteArray header = headerLine(recordFormat);
    if (!fileHasContent) {
        // Written with the first record: a run that records nothing leaves the file empty.
        pendingHeader = header;
        return true;
    }

    if (!header.isEmpty() && firstLine != header && firstLine != header.chopped(1)) {
        close();
        return fail(QStringLiteral("it does not begin with the CSV header \"%1\"; not appending to it")
                        .arg(QString::fromLatin1(header.trimmed())));
    }
    return endsWithNewline || writeBytes("\n");
}

bool FileRecorder::write(const Reading &reading)
{
    switch (put(pendingHeader + recordLine(reading, recordFormat))) {
    case Put::Done:
        pendingHeader.clear();
        ++written;
        return true;
    case Put::Dropped:
        return true;
    case Put::Failed:
        break;
    }
    return false;
}

bool FileRecorder::write(const AlarmRecord &alarm)
{
    const QByteArray line = alarmLine(alarm, recordFormat);
    return line.isEmpty() || put(line) != Put::Failed;
}

bool FileRecorder::write(const SettingRecord &setting)
{
    const QByteArray line = settingLine(setting, recordFormat);
    return line.isEmpty() || put(line) != Put::Failed;
}

FileRecorder::Put FileRecorder::put(const QByteArray &bytes)
{
    if (!file.isOpen()) {
        fail(QStringLiteral("not open"));
        return Put::Failed;
    }
    if (readerReady)
        return hold(bytes);
    return writeBytes(bytes) ? Put::Done : Put::Failed;
}

bool FileRecorder::writeBytes(const QByteArray &bytes)
{
    interruptedWrite = false;
    const QByteArray out = lineCut ? '\n' + bytes : bytes;
    qint64 done = 0;
    int cause = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(file.handle(), out.constData() + done, size_t(out.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            // A record begun is finished: a signal never cuts a line.
            if (giveUpOnSignal && done == 0) {
                interruptedWrite = true;
                cause = EINTR;
                break;
            }
            continue;
        }
        cause = n < 0 ? errno : EIO;
        break;
    }
    if (done == out.size()) {
        lineCut = false;
        return true;
    }
    if (done > 0)
        takeBack(done);
    readerLeft = cause == EPIPE;
    return fail(reason(cause));
}

FileRecorder::Put FileRecorder::hold(const QByteArray &record)
{
    // Past the bound the newest record is dropped, not one already waiting: the reader gets an unbroken run
    // up to the gap.
    if (!held.empty() && heldBytes + record.size() > holdLimitBytes) {
        ++dropped;
        return Put::Dropped;
    }
    held.push_back(lineCut ? '\n' + record : record);
    heldBytes += held.back().size();
    lineCut = false;
    return sendHeld() ? Put::Done : Put::Failed;
}

// As much as the FIFO takes now; the notifier calls again once its reader has made room.
bool FileRecorder::sendHeld()
{
    while (!held.empty()) {
        const QByteArray &first = held.front();
        const ssize_t n =
            ::write(file.handle(), first.constData() + sentOfFirst, size_t(first.size() - sentOfFirst));
        if (n > 0) {
            sentOfFirst += n;
            if (sentOfFirst == first.size()) {
                heldBytes -= first.size();
                held.pop_front();
                sentOfFirst = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            readerReady->setEnabled(true);
            return true;
        }
        // The reader is gone, and with it what it had not taken; a line it got part of is ended by the
        // next record.
        const int cause = n < 0 ? errno : EIO;
        lineCut = sentOfFirst > 0;
        held.clear();
        heldBytes = 0;
        sentOfFirst = 0;
        readerReady->setEnabled(false);
        readerLeft = cause == EPIPE;
        fail(reason(cause));
        if (finishDeadline.isActive())
            finishNow();
        return false;
    }
    readerReady->setEnabled(false);
    reportDropped();
    if (finishDeadline.isActive())
        finishNow();
    return true;
}

void FileRecorder::dropHeld()
{
    if (held.empty())
        return;
    dropped += qint64(held.size());
    lineCut = sentOfFirst > 0;
    held.clear();
    heldBytes = 0;
    sentOfFirst = 0;
    if (readerReady)
        readerReady->setEnabled(false);
}

void FileRecorder::reportDropped()
{
    if (dropped > 0)
        emit recordsDropped(std::exchange(dropped, 0));
}

void FileRecorder::finish(int deadlineMs)
{
    if (held.empty()) {
        reportDropped();
        QTimer::singleShot(0, this, &FileRecorder::finished);
        return;
    }
    finishDeadline.start(deadlineMs);
}

void FileRecorder::finishNow()
{
    finishDeadline.stop();
    reportDropped();
    emit finished();
}

void FileRecorder::takeBack(qint64 bytes)
{
    struct stat info = {};
    lineCut = !(::fstat(file.handle(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::ftruncate(file.handle(), info.st_size - bytes) == 0);
}

bool FileRecorder::fail(const QString &what)
{
    error = QStringLiteral("%1: %2").arg(targetName, what);
    return false;
}

} // namespace Recording
