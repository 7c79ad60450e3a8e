#include "hub/huboptions.h"

#include "console/alarmoptions.h"
#include "console/countoption.h"

#include "protocol/unit.h"
#include "recording/influxwriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace Hub
{
namespace
{

// Shown by --help as it stands. The times and sizes in it are plain text, so a changed constant,
// such as the 5 s that main() gives the record to catch up, has to be changed here as well. The
// raw string ends at the first closing parenthesis directly followed by a double quote, so the
// text must not contain that pair.
const char description[] = R"(Shares one Lumatrol unit among many clients.

The hub owns the unit's one link (TCP with --unit, a serial device with
--serial) and serves the unit's own protocol to every client that connects, so
the panel, lumatrolctl and scripts use it exactly as they would use the unit.

Each query ("?", "Status", "Meas") is answered with the unit's reply frame, to
the client that asked and in the order it asked. Setting commands go to the
unit as sent, from the clients that --control allows. A setting the hub does
not pass on (from outside --control, or while the unit is down) is logged and
answered, in its place, with a frame the unit never sends:
0x00 "Refused COMMAND: REASON" 0xFF. Lines the unit would not know are dropped
and logged.

Settings changed by one client reach the others: 100 ms after a setting (once
for a burst) the hub asks "Status", unless a client's "Status" already follows
it, and sends the reply unasked to every client that has ever asked "Status"
(not to one waiting for its own, nor one whose own later setting it predates).
The Status after the unit comes back is sent alike.

The unit is asked for "Meas" ten times a second at most, with 10 ms of give
for the clients' timers (never twice within 90 ms, never eleven times within
990 ms): a client gets a reading no older than 100 ms, from the hub's latest
one when that is fresh enough and the client has not had it yet (one that has
waits for the next, so a client polling at the unit's pace gets each reading
once, without delay). Clients asking the same
query at once share one reply; "Status" is never answered from a reply older
than a setting command that went to the unit. A query the unit leaves
unanswered for 500 ms is given up; a reply that comes later answers nothing.

When the unit goes away the clients stay connected and see a silent unit; the
hub tries again after 0.5 s, doubling up to 10 s, asks "?" and "Status" again
and carries on. It never sends old setting commands again by itself.

With --record and --influx-url the hub keeps the readings that pass through it,
as lumatrolctl's monitor does: every Meas reply the unit gives is recorded
once, and the hub asks the unit for nothing more than its clients do.

Alarms, by the rules the panel and lumatrolctl share, from what passes through:
out of lock (in closed loop, the optical level further than --alarm-band from
its set point for longer than --alarm-delay), a unit status other than 0, a
query the unit left unanswered, and the unit's link lost. Each start and end is
one log line, "alarm: ..." and "alarm over: ...", with the values; --record
keeps them beside the readings in JSON lines and InfluxDB (measurement
lumatrol_alarm), not in CSV.

Who changed what: every setting line the hub hands to the unit is one log line,
setting from ADDRESS:PORT: "LINE" (NAME BEFORE -> AFTER), with the values
from the Status replies before and after it; --record keeps it, and every
refused setting line too, in JSON lines (kind "setting": "client", "host",
"line", "setting", "before", "after", "refused") and InfluxDB (measurement
lumatrol_setting, tags host and setting), not in CSV.

Every client is bounded: a line over 256 bytes, a line left unfinished for 5 s,
or 64 KiB of answers it does not read, ends its connection; keep-alive probes
find a client that vanished. Past --max-clients a new connection is closed at
once, except one from a --control address: the queries-only client that has
sent nothing for longest makes room for it.

Log: one line per event on stderr, "<UTC time> <event>". Stops cleanly on
SIGINT or SIGTERM, after handing InfluxDB, and a FIFO's reader, what they have
not got yet (for up to 5 s). SIGHUP opens the --record file again at its path
(after log rotation moved it away). A FIFO as the record file needs its reader
running first; a reader that stops reading holds up no client: records wait
for it, whole, up to 1 MiB, later ones are dropped and counted in the log.
Exit status: 0 stopped by a signal, 1 could not start (listening or the record
file failed), 2 bad command line.

Examples:
  lumatrol-hub --unit 10.0.5.20
  lumatrol-hub --serial /dev/ttyACM0 --listen 0.0.0.0 --control 10.0.5.0/24)";

} // namespace

ParseResult parseOptions(const QStringList &arguments, Options *options, QString *message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the version.");
    const QCommandLineOption unit("unit", "The unit on TCP (port 2101 unless given).", "ADDR[:PORT]");
    const QCommandLineOption serial("serial", "The unit on a serial device, e.g. /dev/ttyACM0.", "PATH");
    const QCommandLineOption listen("listen",
                                    "Serve clients on this address (port 2101 unless given); repeatable. "
                                    "Default 127.0.0.1:2101. 0.0.0.0 serves the whole network over IPv4, :: "
                                    "over IPv6 and IPv4 (IPv6 only beside an IPv4 address on its port).",
                                    "ADDR[:PORT]");
    const QCommandLineOption control("control",
                                     "Clients in this subnet may change settings; repeatable. "
                                     "Default 127.0.0.0/8 and ::1 (this computer only).",
                                     "CIDR");
    const QCommandLineOption maxClients("max-clients", "Refuse connections beyond N clients (default 16).",
                                        "N", "16");
    const QCommandLineOption record("record", "Append every reading that passes through to FILE.", "FILE");
    const QCommandLineOption format("format",
                                    "--record: csv, jsonl or influx (default: jsonl for a FILE ending in "
                                    ".jsonl, else csv).",
                                    "FORMAT");
    const QCommandLineOption influxUrl("influx-url",
                                       "Also write the readings to this InfluxDB 1.x write endpoint, e.g. "
                                       "http://127.0.0.1:8086/write?db=lab.",
                                       "URL");
    const QCommandLineOption unitName("unit-name",
                                      "--record, --influx-url: which unit the records are of (tag unit_name; "
                                      "default: the unit's address or serial path).",
                                      "NAME");
    parser.addOptions(
        {help, version, unit, serial, listen, control, maxClients, record, format, influxUrl, unitName});
    parser.addOptions(Console::alarmOptions());

    auto fail = [message](const QString &text) {
        *message = text;
        return ParseResult::Error;
    };

    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return ParseResult::ShowText;
    }
    if (parser.isSet(version)) {
        *message = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                 QCoreApplication::applicationVersion());
        return ParseResult::ShowText;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    if (parser.isSet(unit) == parser.isSet(serial))
        return fail(QStringLiteral("name the unit: either --unit ADDR[:PORT] or --serial PATH"));
    if (parser.values(unit).size() > 1 || parser.values(serial).size() > 1)
        return fail(QStringLiteral("one unit per hub: --unit or --serial given twice"));
    QString error;
    if (parser.isSet(unit)) {
        const std::optional<UnitLink::Address> address = UnitLink::Address::parse(parser.value(unit), &error);
        if (!address)
            return fail(QStringLiteral("--unit: %1").arg(error));
        options->unit = *address;
    }
    options->serialPath = parser.value(serial);
    if (parser.isSet(serial) && options->serialPath.isEmpty())
        return fail(QStringLiteral("--serial: empty path"));

    options->listen.clear();
    for (const QString &text : parser.values(listen)) {
        const std::optional<UnitLink::Address> address = UnitLink::Address::parse(text, &error);
        if (!address)
            return fail(QStringLiteral("--listen: %1").arg(error));
        if (QHostAddress(address->host).isNull())
            return fail(QStringLiteral("--listen: not an IP address: %1").arg(address->host));
        options->listen.append(*address);
    }
    if (options->listen.isEmpty())
        options->listen.append(UnitLink::Address{QStringLiteral("127.0.0.1"), Lumatrol::unitTcpPort});

    if (parser.isSet(control)) {
        options->control = AccessPolicy();
        for (const QString &text : parser.values(control)) {
            if (!options->control.addSubnet(text, &error))
                return fail(QStringLiteral("--control: %1").arg(error));
        }
    } else {
        options->control = AccessPolicy::loopbackOnly();
    }

    if (!Console::alarmSettingsFrom(parser, &options->alarms, &error))
        return fail(error);
    if (!Console::parseCount(parser.value(maxClients), 1, &options->maxClients))
        return fail(QStringLiteral("--max-clients: needs a number of 1 or more"));

    RecordOptions &recording = options->record;
    recording.path = parser.value(record);
    if (parser.isSet(record) && recording.path.isEmpty())
        return fail(QStringLiteral("--record: empty path"));
    recording.format = Recording::formatForPath(recording.path);
    if (parser.isSet(format)) {
        if (!parser.isSet(record))
            return fail(QStringLiteral("--format applies to --record FILE"));
        const std::optional<Recording::Format> chosen = Recording::formatFromName(parser.value(format));
        if (!chosen)
            return fail(
                QStringLiteral("--format: csv, jsonl or influx, not \"%1\"").arg(parser.value(format)));
        recording.format = *chosen;
    }
    if (parser.isSet(influxUrl)) {
        recording.influxUrl = QUrl(parser.value(influxUrl), QUrl::StrictMode);
        QString problem;
        if (!Recording::InfluxWriter::isWriteUrl(recording.influxUrl, &problem))
            return fail(QStringLiteral("--influx-url: %1").arg(problem));
    }
    if (parser.isSet(unitName)) {
        if (!recording.wanted())
            return fail(QStringLiteral("--unit-name applies to --record and --influx-url"));
        recording.unitName = parser.value(unitName).trimmed();
        if (recording.unitName.isEmpty())
            return fail(QStringLiteral("--unit-name: empty name"));
    } else {
        recording.unitName = options->serialPath.isEmpty() ? options->unit.text() : options->serialPath;
    }
    return ParseResult::Run;
}

} // namespace Hub
