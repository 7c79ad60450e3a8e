// Start-up of the panel against an empty main window of the same size: time from starting the process to the
// window's first paint, and peak memory. Each side runs as its own process, several times, alternating; the
// medians are compared. A second reference shows the panel's start-up images and button texts in an otherwise
// empty window, to tell what the artwork costs from what the panel's own code costs.
#include "benchutil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

struct Sample {
    double ms = 0;
    double peakMiB = 0;
};

bool runOnce(const QString &program, const QProcessEnvironment &env, Sample *sample)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 startNs = Bench::monotonicNs();
    process.start(program, QStringList());
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 3 || words[0] != "shown")
        return false;
    sample->ms = (words[1].toLongLong() - startNs) / 1e6;
    sample->peakMiB = words[2].toLongLong() / 1024.0;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = qMax(3, app.arguments().value(1, QStringLiteral("9")).toInt());
    const QString dir = QCoreApplication::applicationDirPath();
    const QString panel = dir + QStringLiteral("/bench_startup_panel");
    const QString floor = dir + QStringLiteral("/bench_startup_floor");
    const QString artwork = dir + QStringLiteral("/bench_startup_artwork");

    // The panel stores its host address on exit: keep that away from the user's settings.
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    Sample warm;
    if (!runOnce(floor, env, &warm) || !runOnce(artwork, env, &warm) || !runOnce(panel, env, &warm)) {
        std::fprintf(stderr, "bench_startup: a start-up process failed\n");
        return 1;
    }

    QVector<double> panelMs, floorMs, artMs, panelMiB, floorMiB, artMiB;
    for (int i = 0; i < runs; ++i) {
        Sample p, f, a;
        if (!runOnce(floor, env, &f) || !runOnce(artwork, env, &a) || !runOnce(panel, env, &p)) {
            std::fprintf(stderr, "bench_startup: a start-up process failed\n");
            return 1;
        }
        floorMs << f.ms;
        panelMs << p.ms;
        floorMiB << f.peakMiB;
        panelMiB << p.peakMiB;
        artMs << a.ms;
        artMiB << a.peakMiB;
    }

    const double ms = Bench::median(panelMs), msFloor = Bench::median(floorMs);
    const double mib = Bench::median(panelMiB), mibFloor = Bench::median(floorMiB);
    Bench::printRow(QStringLiteral("start-up to window shown (median)"), ms, msFloor, QStringLiteral("ms"),
                    QStringLiteral("<= 1.3 x floor"), ms <= 1.3 * msFloor);
    Bench::printRow(QStringLiteral("start-up peak memory (median)"), mib, mibFloor, QStringLiteral("MiB"),
                    QStringLiteral("<= 1.3 x floor"), mib <= 1.3 * mibFloor);
    Bench::printRow(QStringLiteral("start-up vs. window with same artwork"), ms, Bench::median(artMs),
                    QStringLiteral("ms"), QString(), true);
    Bench::printRow(QStringLiteral("peak memory vs. same artwork"), mib, Bench::median(artMiB),
                    QStringLiteral("MiB"), QString(), true);
    Bench::printNote(QStringLiteral("%1 runs each, offscreen; floor: empty 912x317 QMainWindow; artwork: the "
                                    "same window with the panel's start-up images and button texts")
                         .arg(runs));
    return 0;
}
