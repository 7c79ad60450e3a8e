#include "tests/sim/simprocess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>

namespace
{
constexpr int startTimeoutMs = 10000;
}

SimProcess::SimProcess(const QString &address) : hostAddress(address)
{
    process.setProgram(binary());
    // waitForReadyRead() watches the current read channel, so this has to be stderr, where the
    // ready line appears.
    process.setReadChannel(QProcess::StandardError);
}

SimProcess::~SimProcess()
{
    // The destructor body runs before the members are destroyed, so the simulator ends before its
    // log directory is removed.
    if (process.state() != QProcess::NotRunning)
        stop();
}

QString SimProcess::binary()
{
    return QStringLiteral(LUMATROL_SIM_PATH);
}

bool SimProcess::start(const QStringList &arguments)
{
    process.setArguments(QStringList{"--address", hostAddress, "--log", path("sim.log")} + arguments);
    process.start();
    if (!process.waitForStarted(startTimeoutMs))
        return false;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!errors.contains("listening on ")) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        errors += process.readAllStandardError();
    }
    // The ready line is the last thing written before the event loop runs; let the pty line arrive too.
    if (arguments.contains(QStringLiteral("--pty")))
        while (!errors.contains("pty ") && process.waitForReadyRead(int(deadline.remainingTime())))
            errors += process.readAllStandardError();
    return true;
}

int SimProcess::stop()
{
    // With no process running processId() is 0, and kill(0, SIGTERM) would signal the test's own
    // process group.
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(startTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    errors += process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int SimProcess::runToExit(const QStringList &arguments)
{
    process.setArguments(arguments);
    process.start();
    if (!process.waitForFinished(startTimeoutMs))
        return -1;
    errors += process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString SimProcess::log() const
{
    QFile file(dir.filePath("sim.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList SimProcess::received(int from) const
{
    QStringList lines;
    const QStringList logged = logLines(QStringLiteral(" RX ")).mid(from);
    for (const QString &line : logged)
        lines << line.mid(line.indexOf(QLatin1String(" RX ")) + 4);
    return lines;
}

int SimProcess::clientsConnected() const
{
    return logLines(QStringLiteral("client connected ")).size() -
           logLines(QStringLiteral("client disconnected")).size();
}

QStringList SimProcess::logLines(const QString &containing) const
{
    return log().split('\n').filter(containing);
}
