/*
 * Writes time-stamped lines to a file or stderr and renders raw bytes so that they fit on such a
 * line. A successful open must come before the first write.
 */
#include "sim/simlog.h"

#include <QDateTime>

#include <cstdio>

namespace Sim
{

bool SimLog::open(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        if (file.open(stderr, QIODevice::WriteOnly))
            return true;
        *error = file.errorString();
        return false;
    }
    file.setFileName(path);
    // Truncate drops what an earlier run logged at the same path.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    *error = QStringLiteral("cannot write log %1: %2").arg(path, file.errorString());
    return false;
}

void SimLog::write(const QString &channel, const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    file.write(QStringLiteral("%1 %2 %3\n").arg(stamp, channel, text).toUtf8());
    file.flush();
}

QString SimLog::printable(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // A plain char may be signed; 0xFF would then be -1 and not come out as FF.
        const auto u = static_cast<unsigned char>(c);
        // Escaping the backslash keeps a received "\x41" of four characters distinct from an
        // escaped byte.
        if (u >= 0x20 && u < 0x7F && c != '\\')
            text.append(QLatin1Char(c));
        else
            text.append(QStringLiteral("\\x") +
                        QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper());
    }
    return text;
}

} // namespace Sim
