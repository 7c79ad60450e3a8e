#include "console/qtmessages.h"
#include "console/standardoutput.h"
#include "console/stopsignals.h"
#include "hub/clientstream.h"
#include "hub/hub.h"
#include "hub/hublog.h"
#include "hub/huboptions.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace
{
constexpr int recordCatchUpMs = 5000;
} // namespace

int main(int argc, char *argv[])
{
    using namespace Hub;
    // A client that vanishes mid-write must not end the hub: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // A record file at the size limit (ulimit -f) is a write that fails, logged as such.
    Console::survivingFileSizeLimit();
    // Qt's own event loop rather than GLib's: the hub needs no GLib sources, and with dozens of sockets
    // GLib's bookkeeping costs more than the hub's work.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    Console::keepQtMessagesOut();
    QCoreApplication::setApplicationName(QStringLiteral("lumatrol-hub"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMATROL_VERSION));

    Options options;
    QString message;
    switch (parseOptions(app.arguments(), &options, &message)) {
    case ParseResult::ShowText:
        return Console::printText("lumatrol-hub", message.toUtf8()) ? 0 : 1;
    case ParseResult::Error:
        std::fprintf(stderr, "lumatrol-hub: %s (see --help)\n", qPrintable(message));
        return 2;
    case ParseResult::Run:
        break;
    }

    Console::StopSignals stopSignals;
    if (!stopSignals.isWatching()) {
        std::fprintf(stderr, "lumatrol-hub: cannot watch for SIGINT, SIGTERM and SIGHUP\n");
        return 1;
    }
    if (!reserveDescriptors(options.maxClients, &message))
        Log::write(QStringLiteral("fewer clients than --max-clients may connect: %1").arg(message));
    UnitHub hub(options);
    if (!hub.start(&message)) {
        std::fprintf(stderr, "lumatrol-hub: %s\n", qPrintable(message));
        return 1;
    }
    // The first signal lets the record catch up; a second one does not wait.
    bool stopping = false;
    QObject::connect(&stopSignals, &Console::StopSignals::stopRequested, &app, [&](int signal) {
        Log::write(QStringLiteral("stopping on signal %1").arg(signal));
        if (stopping)
            QCoreApplication::quit();
        stopping = true;
        hub.stop(recordCatchUpMs);
    });
    QObject::connect(&stopSignals, &Console::StopSignals::hangUp, &hub, &UnitHub::reopenRecord);
    QObject::connect(&hub, &UnitHub::stopped, &app, &QCoreApplication::quit);
    return app.exec();
}
