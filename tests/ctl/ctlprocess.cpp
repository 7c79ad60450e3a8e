/*
 * Runs the program at LUMATROLCTL_PATH, a path fixed when the tests are built, as a child process
 * and gathers what it prints. Both streams are drained into byte buffers that only grow, so out()
 * and err() show what earlier reads collected. A caller starts the child, waits for its end, then
 * reads the exit code and the text; runCtl() does all of that in one call.
 */
#include "tests/ctl/ctlprocess.h"

#include "tests/support/filesizelimit.h"
#include "tests/support/wait.h"

#include <csignal>

CtlProcess::CtlProcess()
{
    process.setProgram(binary());
}

CtlProcess::~CtlProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString CtlProcess::binary()
{
    return QStringLiteral(LUMATROLCTL_PATH);
}

void CtlProcess::start(const QStringList &arguments)
{
    process.setProgram(binary());
    process.setArguments(arguments);
    if (fileSizeLimitKib > 0)
        limitFileSize(process, fileSizeLimitKib);
    process.start();
    process.waitForStarted(10000);
}

QByteArray CtlProcess::outSoFar()
{
    stdoutBytes += process.readAllStandardOutput();
    return stdoutBytes;
}

bool CtlProcess::waitForFinished(int timeoutMs)
{
    const bool ended = waitUntil(
        [this] {
            stdoutBytes += process.readAllStandardOutput();
            stderrBytes += process.readAllStandardError();
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    // A child killed here did not exit normally, so exitCode() gives -1, while the reads below
    // still collect what it printed before the kill.
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    stdoutBytes += process.readAllStandardOutput();
    stderrBytes += process.readAllStandardError();
    return ended;
}

void CtlProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(process.processId()), signalNumber);
}

int CtlProcess::exitCode() const
{
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

CtlResult runCtl(const QStringList &arguments, int timeoutMs)
{
    CtlProcess ctl;
    ctl.start(arguments);
    ctl.waitForFinished(timeoutMs);
    return {ctl.exitCode(), ctl.out(), ctl.err()};
}
