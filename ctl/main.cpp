#include "console/stopsignals.h"
#include "ctl/exitcodes.h"
#include "ctl/monitorcommand.h"
#include "ctl/options.h"
#include "ctl/querycommand.h"
#include "ctl/setcommand.h"
#include "ctl/unitsession.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    using namespace Ctl;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumatrolctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMATROL_VERSION));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    switch (parsed.action) {
    case ParsedCommandLine::Action::ShowHelp:
        std::fputs(qPrintable(parsed.message), stdout);
        return ExitCode::ok;
    case ParsedCommandLine::Action::ShowVersion:
        std::printf("lumatrolctl %s\n", LUMATROL_VERSION);
        return ExitCode::ok;
    case ParsedCommandLine::Action::Fail:
        std::fprintf(stderr, "lumatrolctl: %s\n", parsed.message.toUtf8().constData());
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
    else if (options.command == QLatin1String("monitor"))
        run = std::make_unique<MonitorCommand>(options.monitor, options.timeoutMs, &session);
    else
        run = std::make_unique<QueryCommand>(options.command, options.json, &session);

    QObject::connect(run.get(), &CommandRun::done, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    QObject::connect(&stopSignals, &Console::StopSignals::stopRequested, run.get(), &CommandRun::stop);
    QTimer::singleShot(0, run.get(), &CommandRun::start);
    return app.exec();
}
