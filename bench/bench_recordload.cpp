// Open record on a large file: the trend window reads 10 million CSV lines (a record of 11.6 days at 10 Hz,
// about 380 MB) while a 10 ms timer stands for the panel's poll. Printed: the longest pause of the event loop
// from Open to the record drawn, the peak resident memory against what the history it keeps takes, and the
// time to read. Usage: bench_recordload [lines] [directory for the file].
#include "bench/benchpanel.h"
#include "bench/benchutil.h"
#include "panel/session.h"
#include "panel/trend/trendwindow.h"
#include "panel/ui/panelfonts.h"
#include "recording/formats.h"
#include "unitlink/memorylink.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace
{
constexpr qint64 start = 1797408000000; // 2026-12-16T08:00:00Z

bool writeRecord(const QString &path, qint64 lines)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk = Recording::headerLine(Recording::Format::Csv);
    for (qint64 i = 0; i < lines; ++i) {
        Recording::Reading r;
        r.timeNs = (start + i * 100) * 1000000;
        r.opticalV = 2.5 + 0.05 * std::sin(i / 3000.0) + (i % 17) * 0.002;
        r.rfLevelPct = 60 + int(i % 5);
        r.phaseDeg = 90 + int(i % 3);
        r.status = i % 100000 < 50 ? '2' : '0';
        chunk += Recording::csvLine(r);
        if (chunk.size() > (1 << 22)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    return out.write(chunk) == chunk.size() && out.flush();
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    Bench::prepareHeadlessEnvironment(config);
    // As the panel's main() does.
    Panel::useLocalTimeZoneOnce();
    QApplication app(argc, argv);
    const qint64 lines = app.arguments().value(1, QStringLiteral("10000000")).toLongLong();
    QTemporaryDir dir(app.arguments().value(2, QDir::tempPath()) +
                      QStringLiteral("/bench_recordload-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    if (!dir.isValid() || !writeRecord(path, lines)) {
        std::fprintf(stderr, "bench_recordload: cannot write %s\n", qPrintable(path));
        return 1;
    }

    Panel::Session session(new UnitLink::MemoryLink, new UnitLink::MemoryLink);
    Panel::TrendWindow window(&session);
    window.resize(900, 600);
    window.show();
    app.processEvents();
    const qint64 rssBefore = Bench::peakRssKiB();

    // The longest time between two ticks of a 10 ms timer: how long polling and alarms would have waited.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    qint64 lastTickNs = Bench::monotonicNs();
    qint64 longestPauseNs = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = Bench::monotonicNs();
        longestPauseNs = qMax(longestPauseNs, now - lastTickNs);
        lastTickNs = now;
    });
    bool shown = false;
    QString text;
    QObject::connect(&window, &Panel::TrendWindow::recordRead, [&](bool ok, const QString &line) {
        shown = ok;
        text = line;
        // Once what the record drew has been painted.
        QTimer::singleShot(50, &app, &QApplication::quit);
    });
    const qint64 began = Bench::monotonicNs();
    QString error;
    tick.start();
    if (!window.openRecord(path, &error)) {
        std::fprintf(stderr, "bench_recordload: %s\n", qPrintable(error));
        return 1;
    }
    app.exec();
    const double seconds = (Bench::monotonicNs() - began) / 1e9;
    if (!shown) {
        std::fprintf(stderr, "bench_recordload: %s\n", qPrintable(text));
        return 1;
    }
    const double keptMiB = window.shown().readingBytes() / 1024.0 / 1024.0;
    const double peakMiB = Bench::peakRssKiB() / 1024.0;
    Bench::printRow(QStringLiteral("record load, longest event-loop pause"), longestPauseNs / 1e6, 10,
                    QStringLiteral("ms"), QStringLiteral("< 17 ms (a frame)"), longestPauseNs < 17000000);
    Bench::printRow(QStringLiteral("record load, peak resident memory"), peakMiB, keptMiB,
                    QStringLiteral("MiB"), QStringLiteral(""), true);
    Bench::printRow(QStringLiteral("record load, time to read and draw"), seconds, 0, QStringLiteral("s"),
                    QString(), true);
    Bench::printNote(QStringLiteral("%1 lines (%2 MB) of CSV; the window kept %3 readings; resident before "
                                    "opening %4 MiB; floor of the pause: the timer's 10 ms; floor of the "
                                    "memory: the bytes the kept history takes")
                         .arg(lines)
                         .arg(QFileInfo(path).size() / 1e6, 0, 'f', 0)
                         .arg(window.shown().size())
                         .arg(rssBefore / 1024.0, 0, 'f', 0));
    return 0;
}
