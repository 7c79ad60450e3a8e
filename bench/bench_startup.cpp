// Start-up of the panel, from starting the process to the window's first paint: CPU time, wall time and peak
// memory, against an empty main window of the same size started the same way. The panel is the real main()
// with the real serial port enumeration, once with no port offered beyond the system's and once with a unit
// that answers at once on a pseudo-terminal. Every process runs on its own, round after round, alternating;
// medians are compared. Offscreen, and under X11 in a private Xvfb when one is installed.
//
// Parts of the start-up, each on its own on top of the empty window, give the breakdown: Qt Network and
// Serial Port, the port enumeration, the start-up pictures, and the whole form.
//
//   bench_startup [ROUNDS=25] [PLATFORMS=offscreen,x11]
#include "bench/benchutil.h"
#include "panel/app/panelconstants.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{

// Figures of one run, filled by runOnce() from the child's report only when the whole run
// succeeded.
struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
    // Stays -1 until a report is parsed. main() demands at least 1 from "panel+unit" and ignores
    // the figure for the other processes.
    int listed = -1;
};

// main() fills this by position, so the order of the fields matters. The name is also the key by
// which printPlatform() finds its reference processes.
struct Process {
    QString name;
    QString program;
    QProcessEnvironment env;
    QVector<Sample> samples;

    // The pointer to member selects one column of the samples, so the same code gives the median
    // of wall time, CPU time or memory.
    double median(double Sample::*figure) const
    {
        QVector<double> values;
        for (const Sample &s : samples)
            values << s.*figure;
        return Bench::median(values);
    }
};

// Runs the process once and blocks until it has ended, so no two measured processes overlap. False
// means it did not start, overran 30 s, crashed, returned non-zero or reported in another form;
// the sample is then left as it was.
bool runOnce(const Process &process, Sample *sample)
{
    QProcess child;
    child.setProcessEnvironment(process.env);
    // Standard output carries the report that is parsed below, so only the child's error messages
    // are passed through to the terminal.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken before start(), so that creating and loading the process counts as wall time.
    const qint64 startNs = Bench::monotonicNs();
    child.start(process.program, QStringList());
    // The kill and the second wait matter after a timeout: the child must be gone before its
    // QProcess is destroyed.
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(1000);
        return false;
    }
    // The report is five words, with times in ns and memory in KiB. With startNs at 4800000000,
    // "shown 5000000000 120000000 40960 1" gives 200 ms wall, 120 ms CPU, 40 MiB and 1 listed.
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 5 || words[0] != "shown")
        return false;
    // The child's stamp and startNs come from two processes and can be subtracted only because
    // both must read the same monotonic clock.
    sample->wallMs = (words[1].toLongLong() - startNs) / 1e6;
    sample->cpuMs = words[2].toLongLong() / 1e6;
    sample->peakMiB = words[3].toLongLong() / 1024.0;
    sample->listed = words[4].toInt();
    return true;
}

// A unit on a pseudo-terminal that answers every "?" line with its identity frame at once.
class PtyUnit
{
public:
    PtyUnit()
    {
        char name[128] = {};
        // On failure both descriptors go back to -1 and no thread starts; isReady() is then false
        // and main() gives up.
        if (openpty(&master, &ownSlave, name, nullptr, nullptr) != 0) {
            master = ownSlave = -1;
            return;
        }
        path = QString::fromLocal8Bit(name);
        termios mode{};
        tcgetattr(ownSlave, &mode);
        // Raw mode switches off echo and output translation. With newline translation on, "?\r\n"
        // written to the slave would reach the master as "?\r\r\n"; the text before "\r\n" would
        // be "?\r" and serve() would not answer it.
        cfmakeraw(&mode);
        tcsetattr(ownSlave, TCSANOW, &mode);
        // Started last, because serve() uses the master at once and the port must already be in
        // raw mode.
        answerer = std::thread([this] { serve(); });
    }
    ~PtyUnit()
    {
        // The order matters: serve() sees the flag within about 20 ms, the join waits for it, and
        // only then are the descriptors closed that it was using.
        stopping = true;
        if (answerer.joinable())
            answerer.join();
        for (int fd : {ownSlave, master})
            if (fd >= 0)
                ::close(fd);
    }
    // The thread holds `this` and the destructor closes the descriptors, so a copy would close
    // them twice.
    PtyUnit(const PtyUnit &) = delete;
    PtyUnit &operator=(const PtyUnit &) = delete;

    bool isReady() const { return master >= 0; }
    QString portPath() const { return path; }
    // Answers to the later questions of the last probe, which the panel left unread, must not greet the next
    // process: the slave held open here keeps them queued.
    void dropUnread() { tcflush(ownSlave, TCIFLUSH); }

private:
    // Runs on the answerer thread until `stopping` is set. Bytes collect in `pending` because a
    // read may end in the middle of a line.
    void serve()
    {
        // The zero byte is added as a one-byte array, since a C string beginning with it would
        // count as empty.
        const QByteArray identity =
            QByteArray(1, '\0') + "?, " + Lumatrol::unitIdentity + " FW 1.2.3" + QByteArray(1, '\xff');
        QByteArray pending;
        while (!stopping) {
            // The 20 ms limit is there for the destructor: without it a silent port would keep the
            // thread from seeing `stopping`.
            pollfd watched{master, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0)
                continue;
            char bytes[256];
            const ssize_t n = ::read(master, bytes, sizeof bytes);
            if (n <= 0)
                continue;
            pending.append(bytes, int(n));
            int end;
            // One read may bring several lines or part of one. From "?\r\nMe", end is 1, the "?"
            // is answered, three bytes are removed and "Me" waits for the next read. Lines other
            // than "?" are dropped unanswered.
            while ((end = pending.indexOf("\r\n")) >= 0) {
                if (pending.left(end) == "?")
                    (void)!::write(master, identity.constData(), size_t(identity.size()));
                pending.remove(0, end + 2);
            }
        }
    }

    int master = -1;
    // Held open for the life of the unit. If the last slave descriptor closed when a panel exits,
    // the master would report a hang-up and poll() would return at once, over and over, loading
    // the machine during the measurements.
    int ownSlave = -1;
    QString path;
    std::thread answerer;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic_bool stopping{false};
};

// A private X server on a display of its own choosing; stopped with this object.
class VirtualX
{
public:
    // Leaves `display` empty when Xvfb is not found or reports no number, which main() takes as
    // the sign to skip x11.
    VirtualX()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        QByteArray number;
        // Xvfb writes its display number to standard output once it is ready to accept clients, so
        // this also waits for the server. "99\n" becomes ":99".
        while (!number.endsWith('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualX()
    {
        server.terminate();
        if (!server.waitForFinished(3000))
            server.kill();
        server.waitForFinished(1000);
    }

    QString display;

private:
    QProcess server;
};

// Needs processes named "floor", "panel" and "panel+unit", each with samples; a missing name ends
// the program through qFatal().
void printPlatform(const QString &platform, const QVector<Process> &processes)
{
    const auto byName = [&](const QString &name) -> const Process & {
        for (const Process &p : processes)
            if (p.name == name)
                return p;
        qFatal("no process %s", qPrintable(name));
    };
    const Process &floor = byName(QStringLiteral("floor"));
    const Process &panel = byName(QStringLiteral("panel"));
    const Process &unit = byName(QStringLiteral("panel+unit"));
    const QString p = platform + QStringLiteral(": ");

    const double cpu = panel.median(&Sample::cpuMs), cpuFloor = floor.median(&Sample::cpuMs);
    const double wall = panel.median(&Sample::wallMs), wallFloor = floor.median(&Sample::wallMs);
    const double mib = panel.median(&Sample::peakMiB), mibFloor = floor.median(&Sample::peakMiB);
    const double wallUnit = unit.median(&Sample::wallMs);
    // With a floor of 100 ms, a panel at 125 ms passes and one at 131 ms does not.
    Bench::printRow(p + QStringLiteral("CPU time to first paint"), cpu, cpuFloor, QStringLiteral("ms"),
                    QStringLiteral("<= 1.3 x floor"), cpu <= 1.3 * cpuFloor);
    Bench::printRow(p + QStringLiteral("peak memory"), mib, mibFloor, QStringLiteral("MiB"),
                    QStringLiteral("<= 1.3 x floor"), mib <= 1.3 * mibFloor);
    Bench::printRow(p + QStringLiteral("wall time to first paint"), wall, wallFloor, QStringLiteral("ms"),
                    QString(), true);
    // The reference here is the panel without a unit, not the empty window: if that takes 300 ms,
    // up to 450 ms passes.
    Bench::printRow(p + QStringLiteral("wall with a unit on a port"), wallUnit, wall, QStringLiteral("ms"),
                    QStringLiteral("<= floor + 150 ms"), wallUnit <= wall + 150);
    // Searched for in a loop instead of with byName(), because this process exists only under x11
    // and byName() would abort without it.
    for (const Process &process : processes) {
        if (process.name == QLatin1String("floor without GL")) {
            const double cpuNoGl = process.median(&Sample::cpuMs);
            const double mibNoGl = process.median(&Sample::peakMiB);
            Bench::printRow(p + QStringLiteral("CPU vs. empty window, no GL"), cpu, cpuNoGl,
                            QStringLiteral("ms"), QString(), true);
            Bench::printRow(p + QStringLiteral("memory vs. empty window, no GL"), mib, mibNoGl,
                            QStringLiteral("MiB"), QString(), true);
        }
    }

    // Each part is the difference of two medians, with its sign: a form at 118.5 ms and 46 MiB
    // over a floor of 100 ms and 40 MiB reads "form +18.5 ms / +6.0 MiB".
    QStringList parts;
    for (const Process &process : processes) {
        if (process.name == QLatin1String("floor"))
            continue;
        parts << QString::asprintf("%s %+.1f ms / %+.1f MiB", qPrintable(process.name),
                                   process.median(&Sample::cpuMs) - cpuFloor,
                                   process.median(&Sample::peakMiB) - mibFloor);
    }
    Bench::printNote(
        QStringLiteral("%1 over the empty window (%2 ms CPU, %3 MiB), CPU time / peak memory: %4")
            .arg(platform)
            .arg(cpuFloor, 0, 'f', 1)
            .arg(mibFloor, 0, 'f', 1)
            .arg(parts.join(QStringLiteral("; "))));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and so becomes 3 rounds.
    const int rounds = qMax(3, app.arguments().value(1, QStringLiteral("25")).toInt());
    const QStringList platforms =
        app.arguments().value(2, QStringLiteral("offscreen,x11")).split(',', Qt::SkipEmptyParts);
    const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    PtyUnit unit;
    if (!unit.isReady()) {
        std::fprintf(stderr, "bench_startup: no pseudo-terminal for the unit\n");
        return 1;
    }

    // The panel stores its host address on exit: keep that away from the user's settings. A session has a
    // runtime directory; without one Qt warns on every start.
    QTemporaryDir config, runtime;
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!base.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Scaling or GL settings inherited from the shell would change what is drawn, and the unit's
    // port may be set for "panel+unit" alone.
    for (const char *name : {"QT_XCB_GL_INTEGRATION", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "LUMATROL_BENCH_UNIT_PORT"})
        base.remove(QLatin1String(name));

    for (const QString &platform : platforms) {
        QProcessEnvironment env = base;
        // Lives for one pass of the loop, so the X server outlasts every process started on its
        // display.
        std::unique_ptr<VirtualX> x;
        if (platform == QLatin1String("x11")) {
            x = std::make_unique<VirtualX>();
            if (x->display.isEmpty()) {
                Bench::printNote(QStringLiteral("x11: skipped, no Xvfb could be started"));
                continue;
            }
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), x->display);
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }
        QProcessEnvironment withUnit = env;
        withUnit.insert(QStringLiteral("LUMATROL_BENCH_UNIT_PORT"), unit.portPath());
        QProcessEnvironment noGl = env;
        noGl.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));

        QVector<Process> processes{
            {QStringLiteral("floor"), dir + QStringLiteral("bench_startup_floor"), env, {}},
            {QStringLiteral("panel"), dir + QStringLiteral("bench_startup_panel"), env, {}},
            {QStringLiteral("panel+unit"), dir + QStringLiteral("bench_startup_panel"), withUnit, {}},
            {QStringLiteral("Qt Network + Serial Port"),
             dir + QStringLiteral("bench_startup_libraries"),
             env,
             {}},
            {QStringLiteral("port enumeration"), dir + QStringLiteral("bench_startup_enumeration"), env, {}},
            {QStringLiteral("port enumeration (every tty, Qt)"),
             dir + QStringLiteral("bench_startup_enumeration_qt"),
             env,
             {}},
            {QStringLiteral("first text"), dir + QStringLiteral("bench_startup_text"), env, {}},
            {QStringLiteral("start-up pictures"), dir + QStringLiteral("bench_startup_images"), env, {}},
            {QStringLiteral("form"), dir + QStringLiteral("bench_startup_form"), env, {}},
        };
        // The GL setting is read by Qt's xcb platform plugin, so the variant would mean nothing
        // offscreen.
        if (platform == QLatin1String("x11"))
            processes.append(
                {QStringLiteral("floor without GL"), dir + QStringLiteral("bench_startup_floor"), noGl, {}});

        // One round to warm the caches, not counted.
        for (int round = 0; round <= rounds; ++round) {
            // Running each process once per round spreads a slow drift of the machine over all of
            // them.
            for (Process &process : processes) {
                unit.dropUnread();
                Sample sample;
                if (!runOnce(process, &sample)) {
                    std::fprintf(stderr, "bench_startup: %s (%s) failed\n", qPrintable(process.name),
                                 qPrintable(platform));
                    return 1;
                }
                // Without this check, a panel that missed the unit would pass for a fast one.
                if (process.name == QLatin1String("panel+unit") && sample.listed < 1) {
                    std::fprintf(stderr, "bench_startup: the panel did not list the unit's port\n");
                    return 1;
                }
                if (round > 0)
                    process.samples << sample;
            }
        }
        printPlatform(platform, processes);
    }
    Bench::printNote(
        QStringLiteral("%1 rounds, medians; floor: empty 912x317 QMainWindow; panel: the real main() "
                       "and port enumeration; unit: answers \"?\" at once on a pseudo-terminal")
            .arg(rounds));
    return 0;
}
