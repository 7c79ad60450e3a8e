#include "recording/recordinput.h"

#include "recording/recordfile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Recording
{

namespace
{
constexpr qint64 sliceBytes = 1 << 20;

const QString tooLarge = QStringLiteral("larger than 1 GiB: split it first (tail -n, split)");

#ifdef Q_OS_UNIX
// What a path that is no regular file is, in words.
QString notAFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO (named pipe), not a record file");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device, not a record file");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device, not a record file");
    if (S_ISDIR(mode))
        return QStringLiteral("a directory, not a record file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a record file");
    return QStringLiteral("not a regular file, so not a record file");
}
#endif
} // namespace

bool openRecordInput(const QString &path, QFile *file, QString *error)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (::stat(name.constData(), &before) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!S_ISREG(before.st_mode)) {
        *error = notAFile(before.st_mode);
        return false;
    }
    // Without blocking all the same, and checked again on what was opened: the path may have been swapped
    // for a FIFO in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *error = notAFile(opened.st_mode);
        ::close(fd);
        return false;
    }
    if (opened.st_size > maxRecordBytes) {
        *error = tooLarge;
        ::close(fd);
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        ::close(fd);
        return false;
    }
    return true;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = info.isDir() ? QStringLiteral("a directory, not a record file")
                              : QStringLiteral("not a regular file, so not a record file");
        return false;
    }
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = file->errorString();
        return false;
    }
    if (file->size() > maxRecordBytes) {
        *error = tooLarge;
        file->close();
        return false;
    }
    return true;
#endif
}

bool readRecordInput(QFile &file, RecordParser &parser, QString *error,
                     const std::function<bool(qint64, qint64)> &goOn)
{
    const qint64 size = file.size();
    QByteArray slice(int(sliceBytes), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        // A file that grows while it is read is read up to the bound, not on and on.
        const qint64 got = file.read(slice.data(), qMin(sliceBytes, maxRecordBytes + 1 - done));
        if (got < 0) {
            *error = file.errorString();
            return false;
        }
        if (got == 0)
            break;
        done += got;
        if (done > maxRecordBytes) {
            *error = tooLarge;
            return false;
        }
        if (!parser.add(slice.constData(), got)) {
            *error = parser.error();
            return false;
        }
        if (goOn && !goOn(done, size)) {
            *error = QStringLiteral("cancelled");
            return false;
        }
    }
    if (!parser.finish()) {
        *error = parser.error();
        return false;
    }
    return true;
}

} // namespace Recording
