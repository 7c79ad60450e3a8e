#include "recording/recordtarget.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Recording
{

RecordTarget openRecordTarget(const QString &path)
{
    RecordTarget target;
    // Without O_NONBLOCK, opening a FIFO waits for a reader, and a stop signal restarts the wait.
    target.fd = ::open(QFile::encodeName(path).constData(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (target.fd < 0) {
        target.problem = errno == ENXIO ? QStringLiteral("no program reads this FIFO; start its reader first")
                                        : QString::fromLocal8Bit(std::strerror(errno));
        return target;
    }
    struct stat info = {};
    const bool known = ::fstat(target.fd, &info) == 0;
    target.fifo = known && S_ISFIFO(info.st_mode);
    // A FIFO stays non-blocking: its reader's pace must not become the program's. Anything else is written
    // whole, waiting for the device if need be.
    if (!target.fifo)
        ::fcntl(target.fd, F_SETFL, ::fcntl(target.fd, F_GETFL) & ~O_NONBLOCK);
    if (known && S_ISREG(info.st_mode))
        target.existingBytes = info.st_size;
    return target;
}

} // namespace Recording
