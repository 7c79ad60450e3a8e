/*
 * Reads the command line into an Options, from which main sets up the log, the unit and the links,
 * and holds the help text. parseOptions declares the options, lets QCommandLineParser split the
 * arguments, deals with help and stray words, then checks the values and stores them. The first
 * bad value ends the parse with its message, so *options may be partly filled after an Error and
 * is complete only after Run.
 */
#include "sim/options.h"

#include <QCommandLineParser>

#include <limits>

namespace Sim
{

namespace
{

// The raw string keeps backslashes and line breaks as typed, so \xNN appears in the help as
// written. The parser adds the one-line descriptions from the declarations in parseOptions, so a
// changed option may need an edit in both places.
const char description[] = R"(Simulates a Lumatrol unit for the panel and its tests.

Serves the unit's protocol on a TCP port and, with --pty, on a pseudo-terminal.
Command lines end in CR LF or a bare LF. "?" is answered with the identity
frame, "Status" with the settings frame, "Meas" with the measurement frame, each
framed by 0x00 ... 0xFF; the setting commands (OpticalSP, RFSP, RFGain,
SetPhase, setpropgain, setintgain, SetFreq, SetAmp, PhaseGain, Tune, SetLoop,
SetBeam) change the unit's state and are not answered. Unknown, malformed or
out-of-range lines are logged and ignored; a line longer than 256 bytes is
dropped.

One TCP client at a time: a further client is queued, connected but unanswered,
until the current one leaves; what it sent meanwhile is then answered in order.
The pty counts everyone who holds its slave open as one client, which may open
and close it as often as it likes. The link at PATH is removed on exit.

Faults (all off by default):
  --split N          every frame written in pieces of N bytes, 2 ms apart
  --coalesce         every reply frame written twice in one write
  --garbage          the bytes 01 23 7F FE written before every frame
  --delay MS         every reply (and echo) held back MS milliseconds
  --drop-after N     connection closed after the N-th command line; on the pty
                     the master is closed and a new pty takes the link
  --ignore-identity  "?" is not answered
  --echo             every command line echoed with CR LF before its reply
  --status-byte C    Meas reports status byte C instead of the model's
  --flood N          a connection's first "Meas" is answered with N Meas frames;
                     frame k carries k in its readouts (optical k/1000000, RF
                     k/1000 mod 1000, phase k mod 1000)
  --number-readings  the k-th Meas reply of a connection carries k in its
                     readouts, as a flood frame does, so a reading given out
                     twice shows
  --text-stream MIB  a connection's first command is answered with MIB MiB of
                     text that holds no end byte, written as fast as the link
                     drains

Log: one line per event, "<local time> <tcp|pty|sim> <text>", e.g.
  2026-12-15T12:00:00.123 tcp RX OpticalSP 250
  2026-12-15T12:00:00.125 tcp TX Meas, 0, 245, 067, 090
Frames are shown without their 0x00/0xFF bytes, other non-printable bytes and
the backslash as \xNN. A flood is logged as one summary line.

Ready: prints "listening on ADDRESS:PORT" (and "pty SLAVE at PATH") on stderr.
Stops cleanly on SIGINT or SIGTERM with exit status 0. SIGUSR1 makes the unit
lose its lock (the beam path passes a third of the light, so the loop cannot
hold a set point above about 1.3 V and reports status 1 after a second); SIGUSR2
clears it.)";

// Leaves *value alone on failure. Text that is not wholly a number, such as "5x", and a number too
// large for an int both fail through ok.
bool toCount(const QString &text, int minimum, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < minimum)
        return false;
    *value = v;
    return true;
}

} // namespace

ParseResult parseOptions(const QStringList &arguments, Options *options, QString *message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    // Declared by hand and used with parse(), not process(), which would print and exit by itself;
    // here the caller decides where the text goes and which status follows.
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    // The defaults given here are the ones that count: value() returns them when the option is
    // absent, so the initial address, port and seed in Options are overwritten on the way to Run.
    const QCommandLineOption address("address", "Address to listen on (default 127.0.0.1).", "A",
                                     "127.0.0.1");
    const QCommandLineOption port("port", "TCP port (default 2101; 0 picks a free one).", "P", "2101");
    // Has no default, so value() is empty when the option is absent, and main then opens no pty.
    const QCommandLineOption pty("pty", "Also serve on a pseudo-terminal, linked at PATH.", "PATH");
    const QCommandLineOption log("log", "Write the log to FILE instead of stderr.", "FILE");
    const QCommandLineOption split("split", "Write frames in pieces of N bytes.", "N");
    const QCommandLineOption coalesce("coalesce", "Write every reply frame twice in one write.");
    const QCommandLineOption garbage("garbage", "Put garbage bytes before every frame.");
    const QCommandLineOption delay("delay", "Delay every reply by MS milliseconds.", "MS");
    const QCommandLineOption dropAfter("drop-after", "Close the connection after N commands.", "N");
    const QCommandLineOption ignoreIdentity("ignore-identity", "Do not answer \"?\".");
    const QCommandLineOption echo("echo", "Echo every command line before its reply.");
    const QCommandLineOption statusByte("status-byte", "Report status byte C in Meas.", "C");
    const QCommandLineOption flood("flood", "Answer the first Meas with N frames.", "N");
    const QCommandLineOption numberReadings("number-readings", "Number the Meas replies in their readouts.");
    const QCommandLineOption textStream("text-stream", "Answer the first command with MIB MiB of text.",
                                        "MIB");
    const QCommandLineOption seed("seed", "Seed of the plant's noise (default 1).", "S", "1");
    parser.addOptions({help, address, port, pty, log, split, coalesce, garbage, delay, dropAfter,
                       ignoreIdentity, echo, statusByte, flood, numberReadings, textStream, seed});

    // An unknown option or a missing value ends here, ahead of help: "--help --nonsense" is an
    // error, while "--help --port x" still shows the help.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return ParseResult::Error;
    }
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return ParseResult::ShowHelp;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return ParseResult::Error;
    }

    auto fail = [message](const QString &text) {
        *message = text;
        return ParseResult::Error;
    };

    // Takes a numeric IP address; a host name such as "localhost" is refused, as nothing is looked
    // up.
    if (!options->address.setAddress(parser.value(address)))
        return fail(QStringLiteral("--address: not an IP address: %1").arg(parser.value(address)));
    bool ok = false;
    const uint portValue = parser.value(port).toUInt(&ok);
    // Checked before the cast to quint16, which would turn 65536 into 0, the value that asks for a
    // free port.
    if (!ok || portValue > 65535)
        return fail(QStringLiteral("--port: not a port number: %1").arg(parser.value(port)));
    options->port = quint16(portValue);
    options->ptyPath = parser.value(pty);
    // Without this check an empty path would look the same as no --pty at all.
    if (parser.isSet(pty) && options->ptyPath.isEmpty())
        return fail(QStringLiteral("--pty: empty path"));
    options->logPath = parser.value(log);

    Faults &f = options->faults;
    // The counts have no default, so isSet comes first: toCount would refuse the empty text of an
    // absent option. The minimum is 1 where 0 in Faults means off.
    if (parser.isSet(split) && !toCount(parser.value(split), 1, &f.splitBytes))
        return fail(QStringLiteral("--split: needs a byte count of 1 or more"));
    // 0 is accepted here, as it is simply no delay, the same as the default.
    if (parser.isSet(delay) && !toCount(parser.value(delay), 0, &f.delayMs))
        return fail(QStringLiteral("--delay: needs milliseconds, 0 or more"));
    if (parser.isSet(dropAfter) && !toCount(parser.value(dropAfter), 1, &f.dropAfter))
        return fail(QStringLiteral("--drop-after: needs a command count of 1 or more"));
    if (parser.isSet(flood) && !toCount(parser.value(flood), 1, &f.flood))
        return fail(QStringLiteral("--flood: needs a frame count of 1 or more"));
    if (parser.isSet(textStream) && !toCount(parser.value(textStream), 1, &f.textStreamMiB))
        return fail(QStringLiteral("--text-stream: needs MiB, 1 or more"));
    f.numberReadings = parser.isSet(numberReadings);
    f.coalesce = parser.isSet(coalesce);
    f.garbage = parser.isSet(garbage);
    f.ignoreIdentity = parser.isSet(ignoreIdentity);
    f.echo = parser.isSet(echo);

    if (parser.isSet(statusByte)) {
        const QString c = parser.value(statusByte);
        // statusByte stays 0 when the option is absent, meaning the model's own byte. The
        // printable range leaves out 0, so a given character cannot be confused with that.
        if (c.size() != 1 || c[0].unicode() < 0x20 || c[0].unicode() > 0x7E)
            return fail(QStringLiteral("--status-byte: needs one printable ASCII character"));
        options->statusByte = c[0].toLatin1();
    }

    // Read as 64 bits and compared first, so 4294967296 is refused and not cut down to seed 0.
    const qulonglong seedValue = parser.value(seed).toULongLong(&ok);
    if (!ok || seedValue > std::numeric_limits<quint32>::max())
        return fail(QStringLiteral("--seed: needs an unsigned 32-bit number"));
    options->seed = quint32(seedValue);
    return ParseResult::Run;
}

} // namespace Sim
