#include "console/logline.h"
#include "console/standardoutput.h"
#include "tango/lumatrolclass.h"
#include "tango/qtthread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <tango/tango.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace
{

// class_factory() takes no arguments, so main() hands the Qt thread over through this pointer. It
// is null until main() has made the thread, and main() keeps ownership.
TangoServer::QtThread *qtThread = nullptr;

const char description[] =
    R"(The Lumatrol unit as a Tango device: one device of the class Lumatrol per
unit, reached directly (TCP or a serial device) or through lumatrol-hub, as its
device property Address names it (HOST[:PORT], port 2101 unless given, or a
device path such as /dev/ttyACM0; 127.0.0.1 when not set). The server polls each
unit ten times a second, pushes change and archive events of every reading, and
reconnects by itself; a setting goes to the unit as the panel sends it and is
never sent again.

The server takes Tango's own command line:
  INSTANCE                      the server's instance name, as registered in the
                                Tango database
  -nodb -dlist DEVICE[,DEVICE]  no database: these devices, with Address at its
                                default
  -file=PATH                    a file database instead of the Tango database
  -ORBendPoint giop:tcp:HOST:PORT
                                where clients reach the server (needed without a
                                database)
  -vLEVEL                       Tango's own trace output, LEVEL 1 to 5
Without -nodb or -file, TANGO_HOST (or /etc/tangorc) names the database.

Examples:
  lumatrol-tango lab            # devices and Address from the database
  lumatrol-tango lab -file=lab.db -ORBendPoint giop:tcp:127.0.0.1:45450
  lumatrol-tango lab -nodb -dlist lab/lumatrol/1 \
      -ORBendPoint giop:tcp:127.0.0.1:45450

Exit status: 0 after SIGINT or SIGTERM, other than 0 when the server cannot
start.)";

// --help and --version as the other programs give them, with the exit status; nothing for every other
// command line, which is Tango's.
std::optional<int> answerOwnOption(int argc, char *argv[])
{
    // Counts only when it stands alone: "lab --help" has argc 3, leaves this empty and goes to
    // Tango.
    const QString only = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only != QLatin1String("--help") && only != QLatin1String("-h") && only != QLatin1String("--version"))
        return std::nullopt;
    // Needed for app.arguments(), and gone again on return: a process may hold one
    // QCoreApplication at a time, and main() makes no Qt thread on this path.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the version.");
    parser.addOptions({help, version});
    parser.addPositionalArgument(QStringLiteral("INSTANCE"), QStringLiteral("The server's instance name."),
                                 QStringLiteral("INSTANCE [TANGO OPTIONS]"));
    // parse() leaves the printing and the exit status to this function, where process() would end
    // the program itself on an unknown option.
    parser.parse(app.arguments());
    const QByteArray text = parser.isSet(version) ? QByteArrayLiteral("lumatrol-tango " LUMATROL_VERSION "\n")
                                                  : parser.helpText().toUtf8();
    return Console::printText("lumatrol-tango", text) ? 0 : 1;
}

} // namespace

// Tango asks the server for its classes while it starts.
void Tango::DServer::class_factory()
{
    add_class(TangoServer::LumatrolClass::init(qtThread));
}

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = answerOwnOption(argc, argv))
        return *exitCode;
    // A unit that vanishes mid-write must not end the server: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt's own event loop rather than GLib's, set before any thread starts: GLib wakes its loop through an
    // event descriptor each time the link's socket starts and stops waiting to write, two wake-ups and six
    // system calls per reading.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    try {
        // Tango first: it blocks SIGINT and SIGTERM for the threads made after it and takes them in a thread
        // of its own, which shuts the server down.
        Tango::Util *tango = Tango::Util::init(argc, argv);
        TangoServer::QtThread qt;
        qtThread = &qt;
        tango->server_init(false);
        Console::writeLogLine(QStringLiteral("ready"));
        tango->server_run();
        tango->server_cleanup();
        return 0;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "lumatrol-tango: out of memory\n");
    } catch (const CORBA::Exception &failure) {
        Tango::Except::print_exception(failure);
        std::fprintf(stderr, "lumatrol-tango: the server could not start\n");
    }
    return 1;
}
