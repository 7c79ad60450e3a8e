/*
 * Runs the hub as a child process and judges its progress by its standard error, gathered as the
 * log. start empties that log, launches the binary and waits for the lines that announce
 * readiness; stop ends the process and reduces its end to one number.
 */
#include "tests/hub/hubprocess.h"

#include "tests/support/filesizelimit.h"
#include "tests/support/wait.h"

#include <csignal>

namespace
{
constexpr int startTimeoutMs = 10000;
}

HubProcess::HubProcess(const QString &listenAddress) : listenAddress(listenAddress)
{
    Q_ASSERT(listenAddress.startsWith(QLatin1String("127.")));
    process.setProgram(binary());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&process, &QProcess::readyReadStandardError, this,
            [this] { logBytes += process.readAllStandardError(); });
}

HubProcess::~HubProcess()
{
    if (process.state() != QProcess::NotRunning)
        stop();
}

QString HubProcess::binary()
{
    return QStringLiteral(LUMATROL_HUB_PATH);
}

bool HubProcess::start(const QStringList &arguments, bool waitForUnit)
{
    logBytes.clear();
    process.setProgram(binary());
    process.setArguments(arguments + QStringList{"--listen", listenAddress});
    // The limit has to be set on the QProcess before it starts.
    if (fileSizeLimitKib > 0)
        limitFileSize(process, fileSizeLimitKib);
    process.start();
    if (!process.waitForStarted(startTimeoutMs))
        return false;
    // A count of 1 is enough because the log was emptied above, so a line from an earlier run
    // cannot match.
    const bool ready =
        waitForLog(QStringLiteral("listening on %1:2101").arg(listenAddress), 1, startTimeoutMs) &&
        (!waitForUnit || waitForLog(QStringLiteral("unit up"), 1, startTimeoutMs));
    if (!ready)
        qWarning("lumatrol-hub did not start: %s", logBytes.constData());
    return ready;
}

void HubProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(process.processId()), signalNumber);
}

int HubProcess::stop()
{
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(process.processId()), SIGTERM);
        // A hub still running after 10 s is killed outright and reported as -1.
        if (!waitUntil([this] { return process.state() == QProcess::NotRunning; }, startTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        // Fetches output not yet collected, so the log includes the last lines.
        logBytes += process.readAllStandardError();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList HubProcess::logLines(const QString &containing) const
{
    return log().split('\n').filter(containing);
}

bool HubProcess::waitForLog(const QString &text, int count, int timeoutMs)
{
    // An ended process also stops the wait, sparing a failed start the full time-out; the count is
    // checked again because the lines may be there or not.
    return waitUntil(
               [&] { return logLines(text).size() >= count || process.state() == QProcess::NotRunning; },
               timeoutMs) &&
           logLines(text).size() >= count;
}
