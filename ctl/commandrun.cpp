#include "ctl/commandrun.h"

#include "console/standardoutput.h"
#include "ctl/exitcodes.h"
#include "ctl/unitsession.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace Ctl
{
CommandRun::CommandRun(UnitSession *session, QObject *parent) : QObject(parent), session(session) {}

void CommandRun::stop(int signalNumber)
{
    // A second signal does not wait for the session to close; SIGINT, signal 2, gives 130.
    if (finishing) {
        QCoreApplication::exit(ExitCode::signalBase + signalNumber);
        return;
    }
    finish(ExitCode::signalBase + signalNumber);
}

void CommandRun::finish(int exitCode, const QString &error)
{
    if (finishing)
        return;
    finishing = true;
    if (!error.isEmpty())
        printError(error);
    if (session->hasEnded()) {
        // Queued, so done() comes from the event loop and not from inside the caller's finish().
        QTimer::singleShot(0, this, [this, exitCode] { emit done(exitCode); });
        return;
    }
    // Connected first, so that closed() is not missed if it comes during close().
    connect(session, &UnitSession::closed, this, [this, exitCode] { emit done(exitCode); });
    session->close();
}

bool CommandRun::printOrFail(const QString &text, int failedExitCode)
{
    QString reason;
    if (Console::writeStandardOutput(text.toUtf8(), &reason))
        return true;
    finish(failedExitCode, QStringLiteral("cannot write to standard output: %1").arg(reason));
    return false;
}

void CommandRun::printError(const QString &message)
{
    std::fprintf(stderr, "lumatrolctl: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace Ctl
