/*
 * Starts the simulator: reads the options, opens the log, installs the signal handling, puts one
 * Unit behind a TCP link and, if asked, a pty link, then runs the event loop until a stop signal
 * ends it. Both links are given the same unit and log. Bad options exit with status 2, a step that
 * fails during start-up with 1.
 */
#include "sim/options.h"
#include "sim/ptylink.h"
#include "sim/simlog.h"
#include "sim/stopsignals.h"
#include "sim/tcplink.h"
#include "sim/unit.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// Hands status back so main can report and leave in one return statement.
int fail(const QString &message, int status)
{
    std::fprintf(stderr, "lumatrol-sim: %s\n", qPrintable(message));
    return status;
}

void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}
} // namespace

int main(int argc, char *argv[])
{
    using namespace Sim;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumatrol-sim"));

    Options options;
    QString message;
    switch (parseOptions(app.arguments(), &options, &message)) {
    case ParseResult::ShowHelp:
        // Help that never arrived (a full disk, a reader gone) is a failure like any other.
        if (std::fputs(qPrintable(message), stdout) >= 0 && std::fflush(stdout) == 0)
            return 0;
        return fail(QStringLiteral("cannot write to standard output: %1").arg(std::strerror(errno)), 1);
    case ParseResult::Error:
        return fail(message + QStringLiteral("\n(see --help)"), 2);
    case ParseResult::Run:
        break;
    }

    SimLog log;
    if (!log.open(options.logPath, &message))
        return fail(message, 1);
    StopSignals stopSignals;
    if (!stopSignals.install(&message))
        return fail(message, 1);

    // Locals are destroyed in reverse order, so the links go before the unit and the log they
    // point to.
    Unit unit(options.seed, options.statusByte);
    TcpLink tcp(&unit, options.faults, &log);
    if (!tcp.listen(options.address, options.port, &message))
        return fail(message, 1);
    PtyLink pty(&unit, options.faults, &log);
    if (!options.ptyPath.isEmpty() && !pty.open(options.ptyPath, &message))
        return fail(message, 1);

    // quit() makes exec() return 0, so a stop by signal still runs the destructors and exits with
    // status 0.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [&log](int signal) {
        log.write(QStringLiteral("sim"), QStringLiteral("stopping on signal %1").arg(signal));
        QCoreApplication::quit();
    });

    QObject::connect(&stopSignals, &StopSignals::lockRequested, &unit, [&log, &unit](bool lost) {
        unit.setBeamBlocked(lost);
        log.write(QStringLiteral("sim"),
                  lost ? QStringLiteral("lock lost: the beam path passes a third of the light")
                       : QStringLiteral("lock regained: the beam path is clear"));
    });
    log.write(QStringLiteral("sim"), QStringLiteral("started, seed %1").arg(options.seed));
    // Printed once every requested link is open, so whoever waits for this line can connect at
    // once.
    say(QStringLiteral("listening on %1").arg(tcp.endpoint()));
    if (!options.ptyPath.isEmpty()) {
        log.write(QStringLiteral("pty"),
                  QStringLiteral("slave %1 at %2").arg(pty.slavePath(), options.ptyPath));
        say(QStringLiteral("pty %1 at %2").arg(pty.slavePath(), options.ptyPath));
    }
    return app.exec();
}
