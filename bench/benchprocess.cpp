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

// A field of /proc/.../schedstat: 0 the CPU time in nanoseconds, 2 the times the thread was put on a CPU.
static qint64 schedstatField(const QString &path, int field)
{
    QFile schedstat(path);
    if (!schedstat.open(QIODevice::ReadOnly))
        return -1;
    return schedstat.readAll().trimmed().split(' ').value(field).toLongLong();
}

static qint64 schedstatNs(const QString &path)
{
    return schedstatField(path, 0);
}

static qint64 sumOverThreads(qint64 pid, int field)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    qint64 total = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += qMax<qint64>(
            0, schedstatField(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"), field));
    return total;
}

qint64 cpuNsOf(qint64 pid)
{
    return schedstatNs(QStringLiteral("/proc/%1/schedstat").arg(pid));
}

qint64 cpuNsOfAllThreads(qint64 pid)
{
    return sumOverThreads(pid, 0);
}

qint64 wakeUpsOfAllThreads(qint64 pid)
{
    return sumOverThreads(pid, 2);
}

} // namespace Bench
