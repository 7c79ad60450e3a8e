#include "console/qtmessages.h"
#include "console/standardoutput.h"
#include "console/stopsignals.h"
#include "ctl/checkcommand.h"
#include "ctl/exitcodes.h"
#include "ctl/monitorcommand.h"
#include "ctl/options.h"
#include "ctl/querycommand.h"
#include "ctl/rampcommand.h"
#include "ctl/setcommand.h"
#include "ctl/snapshotcommands.h"
#include "ctl/unitsession.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    using namespace Ctl;
    Console::survivingFileSizeLimit();
    QCoreApplication app(argc, argv);
    Console::keepQtMessagesOut();
    QCoreApplication::setApplicationName(QStringLiteral("lumatrolctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMATROL_VERSION));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    switch (parsed.action) {
    case ParsedCommandLine::Action::ShowHelp:
    case ParsedCommandLine::Action::ShowVersion:
        return Console::printText("lumatrolctl",
                                  parsed.action == ParsedCommandLine::Action::ShowHelp
                                      ? parsed.message.toUtf8()
                                      : QByteArrayLiteral("lumatrolctl " LUMATROL_VERSION "\n"))
                   ? ExitCode::ok
                   : ExitCode::outputFailed;
    case ParsedCommandLine::Action::Fail:
        std::fprintf(stderr, "lumatrolctl: %s\n", parsed.message.toUtf8().constData());
        // A monitoring system takes anything but 0 to 3 from a check for a state of the unit.
        if (QCoreApplication::arguments().mid(1).contains(QStringLiteral("check")))
            return ExitCode::CheckCode::unknown;
        return parsed.exitCode;
    case ParsedCommandLine::Action::Run:
        break;
    }

    const Options &options = parsed.options;
    Console::StopSignals stopSignals;
    UnitSession session(options.target, options.timeoutMs);
    std::unique_ptr<CommandRun> run;
    if (options.command == QLatin1String("set"))
        run = std::make_unique<SetCommand>(options.set, &session);
    else if (options.command == QLatin1String("ramp"))
        run = std::make_unique<RampCommand>(options.ramp, options.alarms, &session);
    else if (options.command == QLatin1String("snapshot"))
        run = std::make_unique<SnapshotCommand>(options.snapshot, &session);
    else if (options.command == QLatin1String("restore"))
        run = std::make_unique<RestoreCommand>(options.snapshot, &session);
    else if (options.command == QLatin1String("diff"))
        run = std::make_unique<DiffCommand>(options.snapshot, &session);
    else if (options.command == QLatin1String("check"))
        run = std::make_unique<CheckCommand>(options.alarms, options.check, &session);
    else if (options.command == QLatin1String("monitor"))
        run = std::make_unique<MonitorCommand>(options.monitor, options.alarms, options.timeoutMs, &session);
    else
        run = std::make_unique<QueryCommand>(options.command, options.json, &session);

    QObject::connect(run.get(), &CommandRun::done, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    QObject::connect(&stopSignals, &Console::StopSignals::stopRequested, run.get(), &CommandRun::stop);
    // The terminal went away: lumatrolctl ends as on SIGTERM, monitor delivering what it holds.
    QObject::connect(&stopSignals, &Console::StopSignals::hangUp, run.get(),
                     [&run](int signalNumber) { run->stop(signalNumber); });
    QTimer::singleShot(0, run.get(), &CommandRun::start);
    return app.exec();
}
