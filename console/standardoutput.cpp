/*
 * Writes bytes to standard output and reports failure with the system's reason.
 */
#include "console/standardoutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Console
{

bool writeStandardOutput(const QByteArray &bytes, QString *reason)
{
    // Cleared so that an old error is not given as the reason.
    errno = 0;
    const bool taken =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    // fwrite may only have filled the buffer; a full disk can show up first here.
    const bool flushed = std::fflush(stdout) == 0;
    if (taken && flushed && !std::ferror(stdout))
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
    // The error flag would otherwise stay set and fail the next call too.
    std::clearerr(stdout);
    return false;
}

bool printText(const char *program, const QByteArray &text)
{
    QString reason;
    if (writeStandardOutput(text, &reason))
        return true;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                 reason.toLocal8Bit().constData());
    return false;
}

} // namespace Console
