#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Sim
{

// Timestamped record of what crossed the wire: "<local time> <channel> <text>", one line each,
// flushed at once so that a reader can follow it while the simulator runs.
class SimLog
{
public:
    // An empty path logs to stderr.
    bool open(const QString &path, QString *error);
    void write(const QString &channel, const QString &text);

    // Wire bytes as log text: printable ASCII as is, everything else (and the backslash) as \xNN.
    static QString printable(const QByteArray &bytes);

private:
    QFile file;
};

} // namespace Sim
