#include "console/standardoutput.h"
#include "console/stopsignals.h"
#include "panel/app/mainwindow.h"
#include "panel/session.h"
#include "panel/ui/panelfonts.h"
#include "recording/filerecorder.h"
#include "recording/recorder.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Whether the command line asks only for text (help or version), which needs no display.
bool asksForTextOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // A record file at the size limit is a write that fails: the window goes on.
    Console::survivingFileSizeLimit();
    // The panel draws nothing with OpenGL, yet on X11 Qt loads its GLX integration and with it the whole GL
    // stack (with software GL about 100 ms and 50 MiB at every start). An operator's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    Panel::usePanelFontResolution();
    Panel::useLocalTimeZoneOnce();
    // Help and version are printed before any window, and must work without a display (over ssh, while a
    // package is built): Qt then starts on its offscreen platform. Qt takes the last -platform given.
    std::vector<char *> arguments(argv, argv + argc);
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    if (asksForTextOnly(argc, argv))
        arguments.insert(arguments.end(), {platformOption, offscreen});
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(argumentCount, arguments.data());
    QApplication::setApplicationVersion(QStringLiteral(LUMATROL_VERSION));
    // Qt's own options (-platform, -style, ...) are taken by QApplication before this parser sees the rest.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Control panel for the Lumatrol unit."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral(
            "Append the measurement that answers each poll to FILE: CSV with the columns "
            "time,optical_v,rf_level_pct,phase_deg,status, or JSON lines when FILE ends in .jsonl."),
        QStringLiteral("FILE"));
    parser.addOption(record);
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "lumatrol-driver: %s (see --help)\n", qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(app); // Qt's own options are Qt's to list; it prints them and ends the program.
    if (parser.isSet(help) || parser.isSet(version)) {
        // Help that never arrived (a full disk, a reader gone) is a failure like any other.
        const QString text =
            parser.isSet(help) ? parser.helpText() : QStringLiteral("lumatrol-driver " LUMATROL_VERSION "\n");
        return Console::printText("lumatrol-driver", text.toUtf8()) ? 0 : 1;
    }

    const QString recordPath = parser.value(record);
    Recording::FileRecorder recordFile(Recording::formatForPath(recordPath));
    Recording::Recorder recorder(&recordFile);
    if (parser.isSet(record) && !recordFile.open(recordPath)) {
        std::fprintf(stderr, "lumatrol-driver: cannot record to %s\n", qPrintable(recordFile.errorString()));
        return 1;
    }
    QObject::connect(&recordFile, &Recording::FileRecorder::recordsDropped, [&recordFile](qint64 count) {
        std::fprintf(stderr, "lumatrol-driver: %s: its reader did not keep up; %lld records dropped\n",
                     qPrintable(recordFile.target()), static_cast<long long>(count));
    });

    Panel::usePanelFonts();

    MainWindow window;
    if (parser.isSet(record))
        window.session().recordReadings(&recorder);
    window.show();
    return app.exec();
}
