#pragma once

#include "ctl/exitcodes.h"

#include <QObject>
#include <QString>

namespace Ctl
{
class UnitSession;

// One command of lumatrolctl, run from the event loop on a session with the unit. It ends by emitting done()
// with the exit status, after the session has closed.
class CommandRun : public QObject
{
    Q_OBJECT

public:
    explicit CommandRun(UnitSession *session, QObject *parent = nullptr);

    virtual void start() = 0;
    // SIGINT or SIGTERM. A command that only asks the unit something ends at once; a second signal always
    // does.
    virtual void stop(int signalNumber);

signals:
    void done(int exitCode);

protected:
    // Reports the error, if any, closes the session and ends with the exit status.
    void finish(int exitCode, const QString &error = QString());

    // Writes the text to standard output; when it cannot take it, finishes with failedExitCode, saying why,
    // and returns false.
    bool printOrFail(const QString &text, int failedExitCode = ExitCode::outputFailed);
    static void printError(const QString &message);

    UnitSession *session;
    bool finishing = false;
};

} // namespace Ctl
