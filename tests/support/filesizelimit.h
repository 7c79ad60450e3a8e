#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the process's program under a file size limit (ulimit -f, in KiB): a write that would take a file past
// it fails part-way with EFBIG, as on a file system that fills up, without privileges or a file system of
// its own. The program must ignore SIGXFSZ itself, or the limit ends it. Call after setting the program and
// its arguments, before starting it.
inline void limitFileSize(QProcess &process, int kib)
{
    const QString program = process.program();
    process.setArguments(
        QStringList{"-c", QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(kib), program} +
        process.arguments());
    process.setProgram(QStringLiteral("bash"));
}
