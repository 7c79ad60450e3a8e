#include "console/logline.h"

#include <QByteArray>
#include <QDateTime>

#include <unistd.h>

namespace Console
{

void writeLogLine(const QString &event)
{
    const QByteArray line =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + event).toUtf8() +
        '\n';
    // One write(2) per line, so that lines from two threads never mix.
    for (qint64 written = 0; written < line.size();) {
        const ssize_t n = ::write(STDERR_FILENO, line.constData() + written, size_t(line.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

} // namespace Console
