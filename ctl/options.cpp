#include "ctl/options.h"

#include "console/alarmoptions.h"
#include "console/countoption.h"
#include "ctl/exitcodes.h"
#include "protocol/unit.h"
#include "recording/influxwriter.h"
#include "setpoints/setpoints.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <optional>

namespace Ctl
{
// The settings of set are the shared table's.
using namespace SetPoints;

namespace
{

constexpr int minimumRampIntervalMs = 20;
constexpr double maximumRampIntervalMs = 24.0 * 3600 * 1000;

// The commands that only ask the unit something and print it; they alone take --json.
const QStringList queryCommands = {QStringLiteral("identify"), QStringLiteral("status"),
                                   QStringLiteral("meas")};

// Builds the help's table from the shared set points, so a setting added there appears without a
// change here.
QString settingsTable()
{
    QString table;
    // Negative widths pad on the right: optical, 7 letters, gets 4 spaces to fill 11 columns.
    // Longer text is not cut and would push the next column along.
    for (const SetPoint &setPoint : setPoints())
        table += QStringLiteral("  %1 %2 %3\n")
                     .arg(setPoint.name, -11)
                     .arg(setPoint.rangeText(), -22)
                     .arg(setPoint.control);
    return table;
}

QString description()
{
    return QStringLiteral(
               "Drives a Lumatrol unit from a script: reads its identity, settings and\n"
               "measurements, changes its settings, and records its measurements to a file or to\n"
               "InfluxDB.\n"
               "\n"
               "Commands:\n"
               "  identify        the unit's identification, as the panel's title shows it\n"
               "  status          the settings by name, all 12 fields of the unit's Status reply\n"
               "  meas            one measurement: status byte, optical level, RF level, phase\n"
               "  set NAME VALUE  change one setting, sending the line the panel sends for it\n"
               "  snapshot FILE   save the unit's identity and settings to a snapshot file\n"
               "  restore FILE    bring the unit to a snapshot's settings (--verify: read back)\n"
               "  diff FILE       one line per setting where the unit differs from a snapshot\n"
               "  ramp NAME TO    step a setting from the unit's value to TO (--step, --rate)\n"
               "  monitor         poll the measurement and write one record per reading\n"
               "  check           one answer for a monitoring system (Nagios, Icinga, Zabbix):\n"
               "                  reads the settings and the measurement for the alarm delay\n"
               "                  and prints one line:\n"
               "                  LUMATROL OK|WARNING|CRITICAL|UNKNOWN - text | figures\n"
               "\n"
               "Settings of set, with the ranges of the panel's controls:\n"
               "%1\n"
               "A value outside the range is refused (exit 3). A value with more decimals than\n"
               "the control keeps is rounded to the nearest step, halves away from zero, as the\n"
               "panel would show it: optical 2.555 sends \"OpticalSP 256\". The phase and tune set\n"
               "points are not in the unit's Status reply, so --verify cannot check them.\n"
               "set waits for the unit's answer to a question sent behind the line (\"?\", or\n"
               "\"Status\" with --verify), so it ends once the unit has taken the line in.\n"
               "Through lumatrol-hub, a setting the hub does not pass on (from outside its\n"
               "--control, or while its unit is down) ends with the hub's reason (exit 9).\n"
               "\n"
               "Snapshots are JSON: format, unit (identity), time (UTC), settings (every setting\n"
               "the Status reply carries, by the names above, as text) and not-read-back (phase\n"
               "and tune, which the unit does not report: the panel's last values, or null).\n"
               "restore checks the whole file first and sends nothing if any value is out of\n"
               "range (exit 3) or the file is no snapshot (exit 10). It sends nothing for a\n"
               "setting the unit has already, prints each line it sends, and orders them so the\n"
               "unit never passes through a state stronger than both the old and the new one:\n"
               "settings that drive the output or the loop (optical, rf-level, rf-gain,\n"
               "amplitude, the gains) that go down first; then frequency, phase, beam, tune;\n"
               "then the loop mode, so the loop closes or opens with its new values in place;\n"
               "last the driving settings that go up. diff exits 0 when the unit matches the\n"
               "file and 1 when not, printing \"NAME: file VALUE, unit VALUE\" for each setting\n"
               "that differs by more than its --tolerance (in the setting's units).\n"
               "\n"
               "ramp steps from the value the unit reports at the control's resolution (or\n"
               "--step, in the setting's units) at --rate units per second (default: one step\n"
               "every 100 ms), each line followed by a Meas reading. It stops at once, saying\n"
               "where on stderr, on an alarm (out of lock by the --alarm-* limits, or a unit\n"
               "status other than 0: exit 11), on SIGINT or SIGTERM, on a setting the hub\n"
               "refuses, or a lost link; done, it prints the value reached. It takes the\n"
               "settings the unit reports as numbers: not phase, tune, loop or beam.\n"
               "\n"
               "monitor asks for the identity first, then polls Meas every --interval ms until\n"
               "--count readings, --duration seconds, or Ctrl-C (SIGINT), SIGTERM or SIGHUP,\n"
               "which end it normally. Records: CSV with the header\n"
               "time,optical_v,rf_level_pct,phase_deg,status; JSON lines with those keys,\n"
               "kind (reading or alarm), status_code (the status as a number, -1 for a byte that\n"
               "is no digit), unit (the identity), model, firmware and unit_name (--unit-name,\n"
               "else the unit's address); or InfluxDB line protocol (measurement lumatrol, tags\n"
               "unit_name and model, fields as in JSON with the identity as identity,\n"
               "nanosecond times). Times are ISO 8601 UTC with milliseconds, taken when the\n"
               "reading arrived. A FILE is appended to: a CSV file keeps its one header. Each\n"
               "record is written whole, at once; a record the disk had no room for is taken\n"
               "back off the file (exit 7). A FIFO needs its reader running first; records it\n"
               "has not taken yet wait (up to 1 MiB), later ones are dropped whole and counted\n"
               "(exit 7). With --influx-url the same points go to InfluxDB in batches; while the\n"
               "database is away they are kept (up to 100000) and sent later, and the file goes\n"
               "on regardless. At the end the database and a FIFO's reader get --timeout ms for\n"
               "what is left. The identity is written as the panel's title shows it, printable\n"
               "ASCII only; a status byte that is not printable ASCII is written as \\xNN.\n"
               "\n"
               "The unit may serve one TCP client at a time: while the panel or another client\n"
               "is connected over Ethernet, lumatrolctl gets no answer (exit 5). Use the USB\n"
               "serial link then, or share the unit through lumatrol-hub, which owns its link\n"
               "for many clients.\n"
               "\n"
               "Exit status: 0 done; 1 the unit's reply was incomplete; 2 usage; 3 value out of\n"
               "range; 4 link failed (refused, unreachable, serial port missing, busy or not\n"
               "permitted, or lost); 5 the unit was silent for --timeout ms; 6 set --verify: the\n"
               "unit did not take the value; 7 standard output or the record file could not be\n"
               "written; 8 monitor: points that never reached InfluxDB (the file has them); 9\n"
               "set: lumatrol-hub refused the setting; 10 snapshot, restore, diff: the file\n"
               "cannot be read or written, or is no snapshot; diff: 1 the unit differs from the\n"
               "file; 11 ramp: stopped by an alarm; 128 + N stopped by signal N (not monitor).\n"
               "\n"
               "Alarms (monitor --alarms, check), by the rules the panel and the hub share: out\n"
               "of lock (in closed loop, the optical level further than --alarm-band V from its\n"
               "set point for longer than --alarm-delay s; over once closer than the band less\n"
               "--alarm-hysteresis, which must be narrower than the band: left out, it is 0.02\n"
               "V, or half the band for a band of 0.04 V or less), and a unit status other than\n"
               "0. monitor --alarms also reports the unit silent (a question left unanswered for\n"
               "a second) and the link lost, before it ends with exit 5 or 4.\n"
               "check exits as monitoring plugins do: 0 OK; 1 WARNING, the unit reports a status\n"
               "other than 0, or the deviation is outside -w; 2 CRITICAL, out of lock, the\n"
               "deviation outside -c, or the unit silent (no answer within --timeout ms) or not\n"
               "reachable; 3 UNKNOWN, a wrong command line or a reply cut short. It takes the\n"
               "plugin options -H ADDR, -t S, -w RANGE and -c RANGE; a RANGE in the plugins'\n"
               "syntax (0.05 alerts above 0.05 V, @0:0.01 inside 0..0.01) judges the deviation,\n"
               "each reading's distance from the set point in V. Without -w or -c the warning\n"
               "is the band: a deviation beyond it that has not lasted the delay yet. The\n"
               "answer rests on the worst reading of the window (a status that comes and goes\n"
               "is reported, \"on 4 of 8 readings\"), and its text and figures are that\n"
               "reading's. Its figures: optical, set_point and deviation in V (with -w's and\n"
               "-c's ranges), rf_level in %, phase in degrees, status_ok (a warning at 0).\n"
               "Monitoring definitions for Icinga 2 (CheckCommand \"lumatrol\") and Nagios\n"
               "(command check_lumatrol) come with the package.\n"
               "\n"
               "Examples, against the simulator (lumatrol-sim) on this machine:\n"
               "  lumatrolctl --host 127.0.0.1 status --json\n"
               "  lumatrolctl --host 127.0.0.1 set optical 2.5 --verify\n"
               "  lumatrolctl --host 127.0.0.1 check --alarm-band 0.05\n"
               "  lumatrolctl -H 127.0.0.1 -t 10 check -w 0.03 -c 0.05\n"
               "  lumatrolctl --host 127.0.0.1 monitor --interval 1000 --output run.csv \\\n"
               "      --influx-url 'http://127.0.0.1:8086/write?db=lab'")
        .arg(settingsTable());
}

// Makes a result that carries only a message and a status; its options stay as constructed and are
// not meant to be used.
ParsedCommandLine failure(int exitCode, const QString &message)
{
    ParsedCommandLine result;
    result.action = ParsedCommandLine::Action::Fail;
    result.exitCode = exitCode;
    result.message = message;
    return result;
}

// For a command line that is wrong in form, with the pointer to --help added. A value that set
// cannot take goes through failure() directly, to get its own exit status.
ParsedCommandLine usage(const QString &message)
{
    return failure(ExitCode::usage, message + QStringLiteral(" (see lumatrolctl --help)"));
}

// An argument such as -5 or -inf where a command's argument stands is a value, not options: the parser would
// take -inf for the short options i, n and f. The options that take a value take the next argument
// whatever it looks like, so that one is left alone.
const QString negativeMark = QStringLiteral("\x01");
const QStringList shortOptions = {QStringLiteral("-h"), QStringLiteral("-v"), QStringLiteral("-H"),
                                  QStringLiteral("-t"), QStringLiteral("-w"), QStringLiteral("-c")};

QStringList shieldNegativeValues(const QStringList &arguments, const QStringList &optionsWithValues)
{
    QStringList shielded;
    bool optionValue = false;
    for (const QString &argument : arguments) {
        const bool dashed = argument.size() > 1 && argument.startsWith(QLatin1Char('-')) &&
                            !argument.startsWith(QLatin1String("--")) && !shortOptions.contains(argument);
        shielded.append(dashed && !optionValue && !shielded.isEmpty() ? negativeMark + argument : argument);
        optionValue =
            (argument.startsWith(QLatin1String("--")) && optionsWithValues.contains(argument.mid(2))) ||
            (shortOptions.contains(argument) && optionsWithValues.contains(argument.mid(1)));
    }
    return shielded;
}

// Takes off the one mark shieldNegativeValues() put on, so the checks and messages below see the
// text as typed.
QStringList unshield(QStringList values)
{
    for (QString &value : values) {
        if (value.startsWith(negativeMark))
            value.remove(0, 1);
    }
    return values;
}

// Every option lumatrolctl takes, for the parser and for the checks of what each command may be given.
struct CommandLineOptions {
    const QCommandLineOption help{{"h", "help"}, "Show this help."};
    const QCommandLineOption version{{"v", "version"}, "Show the version."};
    const QCommandLineOption host{
        {"H", "host"}, "The unit's address on Ethernet, port 2101 unless given.", "ADDR[:PORT]"};
    const QCommandLineOption serial{"serial", "The unit's serial port (USB).", "PATH"};
    const QCommandLineOption timeout{
        "timeout", "How long to wait for a connection or a reply (default 2000).", "MS", "2000"};
    const QCommandLineOption timeoutSeconds{
        "t", "The same in seconds, as monitoring plugins take it (instead of --timeout).", "S"};
    const QCommandLineOption warning{{"w", "warning"},
                                     "check: WARNING when the deviation (V) is outside RANGE (default: "
                                     "the alarm band, while out of lock has not lasted the delay yet).",
                                     "RANGE"};
    const QCommandLineOption critical{
        {"c", "critical"}, "check: CRITICAL when the deviation (V) is outside RANGE.", "RANGE"};
    const QCommandLineOption json{"json", "identify, status, meas: print one JSON object instead."};
    const QCommandLineOption verify{"verify",
                                    "set, restore: read the settings back; fail unless the unit took them."};
    const QCommandLineOption rampStep{"step", "ramp: the size of each step, in the setting's units.", "S"};
    const QCommandLineOption rampRate{"rate", "ramp: how fast to go, in the setting's units per second.",
                                      "UNITS_PER_S"};
    const QCommandLineOption tolerance{"tolerance",
                                       "diff: a difference no larger than VALUE in SETTING's units counts as "
                                       "none (repeatable).",
                                       "SETTING=VALUE"};
    const QCommandLineOption interval{"interval",
                                      "monitor: ms from one poll to the next (default 100; 0: as fast as "
                                      "the unit answers).",
                                      "MS", "100"};
    const QCommandLineOption count{"count", "monitor: stop after N readings.", "N"};
    const QCommandLineOption duration{"duration", "monitor: stop after S seconds.", "S"};
    const QCommandLineOption format{"format",
                                    "monitor: csv, jsonl or influx (default: jsonl for a FILE ending in "
                                    ".jsonl, else csv).",
                                    "FORMAT"};
    const QCommandLineOption output{"output", "monitor: append the records to FILE, not standard output.",
                                    "FILE"};
    const QCommandLineOption unitName{"unit-name",
                                      "monitor: which unit the records are of (unit_name in JSON lines and "
                                      "InfluxDB; default: the unit's address or serial path).",
                                      "NAME"};
    const QCommandLineOption alarms{"alarms",
                                    "monitor: also write each alarm's start and end to stderr (and beside "
                                    "the readings in JSON lines and InfluxDB)."};
    const QCommandLineOption influxUrl{"influx-url",
                                       "monitor: also write the readings to this InfluxDB 1.x write "
                                       "endpoint, e.g. http://127.0.0.1:8086/write?db=lab.",
                                       "URL"};

    QList<QCommandLineOption> all() const
    {
        return QList<QCommandLineOption>{help,     version,  host,      serial,   timeout, timeoutSeconds,
                                         json,     verify,   tolerance, interval, count,   duration,
                                         format,   output,   influxUrl, alarms,   warning, critical,
                                         unitName, rampStep, rampRate} +
               Console::alarmOptions();
    }
};

// Which command the command line names.
struct CommandKind {
    bool query, set, monitor, check, restore, diff, snapshotFile, ramp;

    explicit CommandKind(const QString &command)
        : query(queryCommands.contains(command)), set(command == QLatin1String("set")),
          monitor(command == QLatin1String("monitor")), check(command == QLatin1String("check")),
          restore(command == QLatin1String("restore")), diff(command == QLatin1String("diff")),
          snapshotFile(restore || diff || command == QLatin1String("snapshot")),
          ramp(command == QLatin1String("ramp"))
    {
    }
    bool known() const { return query || set || monitor || check || snapshotFile || ramp; }
};

// Each step below reads one group of options into the options; nothing when they are right, else the answer
// that ends the run.
using Problem = std::optional<ParsedCommandLine>;

Problem readLink(const QCommandLineParser &parser, const CommandLineOptions &o, Options &options)
{
    if (parser.isSet(o.host) == parser.isSet(o.serial))
        return usage(QStringLiteral("give the unit's place: --host ADDR[:PORT] or --serial PATH"));
    if (parser.isSet(o.host)) {
        QString problem;
        const std::optional<UnitLink::Address> address =
            UnitLink::Address::parse(parser.value(o.host), &problem);
        if (!address)
            return usage(QStringLiteral("--host: %1").arg(problem));
        options.target.address = *address;
    }
    if (parser.isSet(o.serial)) {
        options.target.serialPath = parser.value(o.serial);
        if (options.target.serialPath.isEmpty())
            return usage(QStringLiteral("--serial: empty path"));
    }
    if (!Console::parseCount(parser.value(o.timeout), 1, &options.timeoutMs))
        return usage(QStringLiteral("--timeout: needs milliseconds, 1 or more"));
    if (parser.isSet(o.timeoutSeconds)) {
        if (parser.isSet(o.timeout))
            return usage(QStringLiteral("-t and --timeout: give one of them"));
        const std::optional<qint64> ms = decimalSteps(parser.value(o.timeoutSeconds), 3);
        if (!ms || *ms < 1 || *ms > 3600 * 1000)
            return usage(QStringLiteral("-t: needs seconds, more than 0 and at most 3600"));
        options.timeoutMs = int(*ms);
    }
    return std::nullopt;
}

// The options that belong to some commands only are refused with any other.
Problem readCommandOptions(const QCommandLineParser &parser, const CommandLineOptions &o,
                           const CommandKind &is, Options &options)
{
    QString alarmProblem;
    if (!Console::alarmSettingsFrom(parser, &options.alarms, &alarmProblem))
        return usage(alarmProblem);
    options.monitor.alarms = parser.isSet(o.alarms);
    for (const QCommandLineOption &option : Console::alarmOptions()) {
        if (parser.isSet(option) && !is.check && !is.ramp && !options.monitor.alarms)
            return usage(QStringLiteral("--%1 applies to check, ramp and monitor --alarms")
                             .arg(option.names().first()));
    }

    options.json = parser.isSet(o.json);
    if (options.json && !is.query)
        return usage(
            QStringLiteral("--json applies to identify, status and meas; monitor takes --format jsonl"));
    if (parser.isSet(o.verify) && !is.set && !is.restore)
        return usage(QStringLiteral("--verify applies to set and restore only"));
    if (parser.isSet(o.tolerance) && !is.diff)
        return usage(QStringLiteral("--tolerance applies to diff only"));
    for (const QCommandLineOption *option : {&o.rampStep, &o.rampRate}) {
        if (parser.isSet(*option) && !is.ramp)
            return usage(QStringLiteral("--%1 applies to ramp only").arg(option->names().first()));
    }
    for (const QCommandLineOption *option :
         {&o.interval, &o.count, &o.duration, &o.format, &o.output, &o.influxUrl, &o.alarms, &o.unitName}) {
        if (parser.isSet(*option) && !is.monitor)
            return usage(QStringLiteral("--%1 applies to monitor only").arg(option->names().first()));
    }

    for (const QCommandLineOption *option : {&o.warning, &o.critical}) {
        if (!parser.isSet(*option))
            continue;
        if (!is.check)
            return usage(QStringLiteral("--%1 applies to check only").arg(option->names().last()));
        QString problem;
        const std::optional<ThresholdRange> range = ThresholdRange::parse(parser.value(*option), &problem);
        if (!range)
            return usage(QStringLiteral("--%1: %2").arg(option->names().last(), problem));
        (option == &o.warning ? options.check.warning : options.check.critical) = range;
    }
    return std::nullopt;
}

Problem readSet(const QStringList &commandArguments, bool verify, Options &options)
{
    if (commandArguments.size() != 2) {
        QStringList names;
        for (const SetPoint &setPoint : setPoints())
            names.append(setPoint.name);
        return usage(QStringLiteral("set needs NAME VALUE; names: %1").arg(names.join(QLatin1String(", "))));
    }
    const QString &name = commandArguments.at(0);
    const QString &text = commandArguments.at(1);
    const SetPoint *setPoint = findSetPoint(name);
    if (!setPoint)
        return usage(QStringLiteral("set: unknown setting \"%1\"").arg(name));
    const SetValue value = parseSetValue(*setPoint, text);
    if (value.problem == SetValue::Problem::NotAValue)
        return failure(ExitCode::outOfRange, QStringLiteral("set %1: \"%2\" is not a value it takes: %3")
                                                 .arg(name, text, setPoint->rangeText()));
    if (value.problem == SetValue::Problem::OutOfRange)
        return failure(
            ExitCode::outOfRange,
            QStringLiteral("set %1: %2 is out of range: %3").arg(name, text, setPoint->rangeText()));
    options.set.setPoint = setPoint;
    options.set.steps = value.steps;
    options.set.verify = verify;
    if (options.set.verify && !setPoint->verifiable())
        return usage(QStringLiteral("set %1 --verify: the unit's Status reply does not report the %1 set "
                                    "point; set it without --verify")
                         .arg(name));
    return std::nullopt;
}

Problem readSnapshotFile(const QCommandLineParser &parser, const CommandLineOptions &o,
                         const QStringList &commandArguments, Options &options)
{
    if (commandArguments.size() != 1 || commandArguments.first().isEmpty())
        return usage(QStringLiteral("%1 needs FILE").arg(options.command));
    options.snapshot.path = commandArguments.first();
    options.snapshot.verify = parser.isSet(o.verify);
    for (const QString &given : parser.values(o.tolerance)) {
        const QString name = given.section(QLatin1Char('='), 0, 0);
        const SetPoint *setPoint = findSetPoint(name);
        if (!setPoint || !setPoint->verifiable())
            return usage(QStringLiteral("--tolerance: \"%1\" is no setting the unit reports").arg(name));
        // "No larger than VALUE": a tolerance between two steps covers the smaller one only.
        const std::optional<qint64> steps =
            decimalSteps(given.section(QLatin1Char('='), 1), setPoint->decimals, StepRounding::TowardZero);
        if (!given.contains(QLatin1Char('=')) || !steps || *steps < 0)
            return usage(
                QStringLiteral("--tolerance: needs SETTING=VALUE, a value 0 or more, not \"%1\"").arg(given));
        options.snapshot.tolerances.insert(name, *steps);
    }
    return std::nullopt;
}

Problem readRamp(const QCommandLineParser &parser, const CommandLineOptions &o,
                 const QStringList &commandArguments, Options &options)
{
    QStringList names;
    for (const SetPoint &setPoint : setPoints()) {
        if (setPoint.verifiable() && setPoint.minimum <= setPoint.maximum)
            names.append(setPoint.name);
    }
    if (commandArguments.size() != 2)
        return usage(QStringLiteral("ramp needs NAME TO; names: %1").arg(names.join(QLatin1String(", "))));
    const QString &name = commandArguments.at(0);
    const QString &text = commandArguments.at(1);
    const SetPoint *setPoint = findSetPoint(name);
    if (!setPoint || !names.contains(name))
        return usage(QStringLiteral("ramp: \"%1\" is no setting the unit reports as a number; names: %2")
                         .arg(name, names.join(QLatin1String(", "))));
    const SetValue value = parseSetValue(*setPoint, text);
    if (value.problem != SetValue::Problem::None)
        return failure(
            ExitCode::outOfRange,
            QStringLiteral("ramp %1: %2 is not a value it takes: %3").arg(name, text, setPoint->rangeText()));
    RampOptions &ramp = options.ramp;
    ramp.setPoint = setPoint;
    ramp.targetSteps = value.steps;
    if (parser.isSet(o.rampStep)) {
        const std::optional<qint64> steps = decimalSteps(parser.value(o.rampStep), setPoint->decimals);
        if (!steps || *steps < 1 || *steps > setPoint->maximum - setPoint->minimum)
            return usage(
                QStringLiteral("--step: needs a step of the %1's resolution or more, within its range")
                    .arg(name));
        ramp.stepSteps = *steps;
    }
    if (parser.isSet(o.rampRate)) {
        // In thousandths of a step per second, so a slow rate of a coarse control keeps its figure.
        const std::optional<qint64> rate = decimalSteps(parser.value(o.rampRate), setPoint->decimals + 3);
        if (!rate || *rate < 1)
            return usage(QStringLiteral("--rate: needs units per second, more than 0"));
        ramp.intervalMs = double(ramp.stepSteps) * 1000.0 * 1000.0 / double(*rate);
    }
    // Faster than the unit answers a reading would only pile lines up.
    if (ramp.intervalMs < minimumRampIntervalMs)
        return usage(QStringLiteral("--rate: steps %1 ms apart; at least %2 ms: give a larger --step")
                         .arg(ramp.intervalMs, 0, 'g', 3)
                         .arg(minimumRampIntervalMs));
    if (ramp.intervalMs > maximumRampIntervalMs)
        return usage(QStringLiteral("--rate: steps more than a day apart"));
    return std::nullopt;
}

Problem readMonitor(const QCommandLineParser &parser, const CommandLineOptions &o,
                    const QStringList &commandArguments, Options &options)
{
    if (!commandArguments.isEmpty())
        return usage(QStringLiteral("monitor takes options only, not \"%1\"").arg(commandArguments.first()));
    MonitorOptions &monitor = options.monitor;
    if (!Console::parseCount(parser.value(o.interval), 0, &monitor.intervalMs))
        return usage(QStringLiteral("--interval: needs milliseconds, 0 or more"));
    if (parser.isSet(o.count) && parser.isSet(o.duration))
        return usage(QStringLiteral("--count and --duration: give one of them"));
    if (parser.isSet(o.count)) {
        bool ok = false;
        monitor.count = parser.value(o.count).toLongLong(&ok);
        if (!ok || monitor.count < 1)
            return usage(QStringLiteral("--count: needs a number of readings, 1 or more"));
    }
    if (parser.isSet(o.duration)) {
        const std::optional<qint64> ms = decimalSteps(parser.value(o.duration), 3);
        if (!ms || *ms < 1 || *ms > Q_INT64_C(1) << 40)
            return usage(QStringLiteral("--duration: needs seconds, more than 0"));
        monitor.durationMs = *ms;
    }
    monitor.unitName =
        parser.isSet(o.unitName) ? parser.value(o.unitName).trimmed() : options.target.describe();
    if (monitor.unitName.isEmpty())
        return usage(QStringLiteral("--unit-name: empty name"));
    monitor.outputPath = parser.value(o.output);
    if (parser.isSet(o.output) && monitor.outputPath.isEmpty())
        return usage(QStringLiteral("--output: empty path"));
    monitor.format = Recording::formatForPath(monitor.outputPath);
    if (parser.isSet(o.format)) {
        const std::optional<Recording::Format> chosen = Recording::formatFromName(parser.value(o.format));
        if (!chosen)
            return usage(
                QStringLiteral("--format: csv, jsonl or influx, not \"%1\"").arg(parser.value(o.format)));
        monitor.format = *chosen;
    }
    if (parser.isSet(o.influxUrl)) {
        monitor.influxUrl = QUrl(parser.value(o.influxUrl), QUrl::StrictMode);
        QString problem;
        if (!Recording::InfluxWriter::isWriteUrl(monitor.influxUrl, &problem))
            return usage(QStringLiteral("--influx-url: %1").arg(problem));
    }
    return std::nullopt;
}

} // namespace

QString LinkTarget::describe() const
{
    return isSerial() ? serialPath : address.text();
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const CommandLineOptions o;
    const QList<QCommandLineOption> allOptions = o.all();
    parser.addOptions(allOptions);
    parser.addPositionalArgument("command",
                                 "identify, status, meas, set NAME VALUE, snapshot FILE, restore FILE, diff "
                                 "FILE, ramp NAME TO, monitor or check.",
                                 "COMMAND [ARGS]");

    QStringList optionsWithValues;
    for (const QCommandLineOption &option : allOptions) {
        if (!option.valueName().isEmpty())
            optionsWithValues += option.names();
    }
    if (!parser.parse(shieldNegativeValues(arguments, optionsWithValues)))
        return usage(parser.errorText());
    ParsedCommandLine result;
    if (parser.isSet(o.help)) {
        result.action = ParsedCommandLine::Action::ShowHelp;
        result.message = parser.helpText();
        return result;
    }
    if (parser.isSet(o.version)) {
        result.action = ParsedCommandLine::Action::ShowVersion;
        return result;
    }

    Options &options = result.options;
    const QStringList positional = unshield(parser.positionalArguments());
    if (positional.isEmpty())
        return usage(QStringLiteral("no command given"));
    options.command = positional.first();
    const QStringList commandArguments = positional.mid(1);
    if (Problem problem = readLink(parser, o, options))
        return *problem;
    const CommandKind is(options.command);
    if (!is.known())
        return usage(QStringLiteral("unknown command \"%1\"").arg(options.command));
    if (Problem problem = readCommandOptions(parser, o, is, options))
        return *problem;

    Problem problem;
    if (is.query || is.check) {
        if (!commandArguments.isEmpty())
            problem = usage(QStringLiteral("%1 takes no arguments").arg(options.command));
    } else if (is.set) {
        problem = readSet(commandArguments, parser.isSet(o.verify), options);
    } else if (is.snapshotFile) {
        problem = readSnapshotFile(parser, o, commandArguments, options);
    } else if (is.ramp) {
        problem = readRamp(parser, o, commandArguments, options);
    } else {
        problem = readMonitor(parser, o, commandArguments, options);
    }
    return problem ? *problem : result;
}

} // namespace Ctl
