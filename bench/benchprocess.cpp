/*
 * Runs a server as a child process and reads from /proc how much CPU time it has used. Starting
 * blocks until the child's stderr holds the ready text, the child exits or five seconds pass; the
 * pid is then good for the two CPU readings. The child is stopped when its ServerProcess goes out
 * of scope.
 */
#include "bench/benchprocess.h"

#include "bench/benchpanel.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace Bench
{

// Asks politely first: three seconds to end after terminate(), then kill(). The last wait collects
// the killed child before the QProcess member is destroyed.
ServerProcess::~ServerProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
}

bool ServerProcess::start(const QString &program, const QStringList &arguments, const QByteArray &readyText)
{
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    QByteArray said;
    const bool ready = waitUntil(
        [&] {
            said += process.readAllStandardError();
            return said.contains(readyText) || process.state() == QProcess::NotRunning;
        },
        5000);
    // The wait also ends when the child exits, so ready alone does not prove that the text came.
    if (!ready || !said.contains(readyText)) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program), said.constData());
        return false;
    }
    // Its log goes on; nobody needs to read it.
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { process.readAllStandardError(); });
    return true;
}

static qint64 schedstatNs(const QString &path)
{
    QFile schedstat(path);
    if (!schedstat.open(QIODevice::ReadOnly))
        return -1;
    return schedstat.readAll().split(' ').value(0).toLongLong();
}

qint64 cpuNsOf(qint64 pid)
{
    return schedstatNs(QStringLiteral("/proc/%1/schedstat").arg(pid));
}

qint64 cpuNsOfAllThreads(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    qint64 total = 0;
    // A thread may end between the listing and the read; its -1 then counts as 0 instead of
    // lowering the sum. Ended threads are left out, so a later total can be smaller than an
    // earlier one.
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += qMax<qint64>(0, schedstatNs(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat")));
    return total;
}

} // namespace Bench
