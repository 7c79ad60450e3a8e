#include "recording/filerecorder.h"

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace Recording
{

FileRecorder::FileRecorder(Format format) : recordFormat(format) {}

bool FileRecorder::open(const QString &path)
{
    targetName = path;
    QByteArray firstLine;
    bool endsWithNewline = true;
    QFile existing(path);
    const bool hasContent = QFileInfo(path).isFile() && existing.size() > 0;
    if (hasContent) {
        if (!existing.open(QIODevice::ReadOnly))
            return fail(existing.errorString());
        firstLine = existing.readLine(4096);
        existing.seek(existing.size() - 1);
        endsWithNewline = existing.read(1) == "\n";
    }

    file.setFileName(path);
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered))
        return fail(file.errorString());
    return prepare(hasContent, firstLine, endsWithNewline);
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

bool FileRecorder::writeBytes(const QByteArray &bytes)
{
    errno = 0;
    if (file.write(bytes) == bytes.size())
        return true;
    readerLeft = errno == EPIPE;
    return fail(file.errorString());
}

bool FileRecorder::fail(const QString &what)
{
    error = QStringLiteral("%1: %2").arg(targetName, what);
    return false;
}

} // namespace Recording
