#include "recording/filerecorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Recording
{

FileRecorder::FileRecorder(Format format) : recordFormat(format) {}

bool FileRecorder::open(const QString &path)
{
    targetName = path;
    lineCut = false;
    // Without O_NONBLOCK, opening a FIFO waits for a reader, and a stop signal restarts the wait.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (errno == ENXIO)
            return fail(QStringLiteral("no program reads this FIFO; start its reader first"));
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Records are written whole: a pipe that is full makes the next one wait rather than cutting it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat info = {};
    const bool hasContent = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    // O_APPEND appends; Qt's own Append would seek, which a device or a pipe refuses with a warning.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }

    QByteArray firstLine;
    bool endsWithNewline = true;
    if (hasContent) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly)) {
            file.close();
            return fail(existing.errorString());
        }
        firstLine = existing.readLine(4096);
        existing.seek(info.st_size - 1);
        endsWithNewline = existing.read(1) == "\n";
    }
    return prepare(hasContent, firstLine, endsWithNewline);
}

bool FileRecorder::reopen()
{
    file.close();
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

bool FileRecorder::prepare(bool fileHasContent, const QByteArray &firstLine, bool endsWithNewline)
{
    const QByteArray header = headerLine(recordFormat);
    if (!fileHasContent) {
        // Written with the first record: a run that records nothing leaves the file empty.
        pendingHeader = header;
        return true;
    }

    if (!header.isEmpty() && firstLine != header && firstLine != header.chopped(1)) {
        file.close();
        return fail(QStringLiteral("it does not begin with the CSV header \"%1\"; not appending to it")
                        .arg(QString::fromLatin1(header.trimmed())));
    }
    return endsWithNewline || writeBytes("\n");
}

bool FileRecorder::write(const Reading &reading)
{
    if (!writeBytes(pendingHeader + recordLine(reading, recordFormat)))
        return false;
    pendingHeader.clear();
    ++written;
    return true;
}

bool FileRecorder::write(const AlarmRecord &alarm)
{
    const QByteArray line = alarmLine(alarm, recordFormat);
    return line.isEmpty() || writeBytes(line);
}

bool FileRecorder::writeBytes(const QByteArray &bytes)
{
    if (!file.isOpen())
        return fail(QStringLiteral("not open"));
    const QByteArray out = lineCut ? '\n' + bytes : bytes;
    qint64 done = 0;
    int cause = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(file.handle(), out.constData() + done, size_t(out.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EINTR) {
            cause = errno;
            break;
        } else if (n == 0) {
            cause = EIO;
            break;
        }
    }
    if (done == out.size()) {
        lineCut = false;
        return true;
    }
    if (done > 0)
        takeBack(done);
    readerLeft = cause == EPIPE;
    return fail(QString::fromLocal8Bit(std::strerror(cause)));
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
