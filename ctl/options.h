#pragma once

#include "alarms/alarms.h"
#include "ctl/thresholdrange.h"
#include "recording/formats.h"

#include "unitlink/address.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

namespace SetPoints
{
struct SetPoint;
}

namespace Ctl
{

// Where the unit is: a TCP address and port, or a serial port's path.
struct LinkTarget {
    UnitLink::Address address; // for a TCP link
    QString serialPath;        // empty for a TCP link

    bool isSerial() const { return !serialPath.isEmpty(); }
    // "127.0.0.1:2101", "[::1]:2101" or the serial path, for messages.
    QString describe() const;
};

struct MonitorOptions {
    int intervalMs = 100;  // between the starts of two polls; 0 polls as fast as the unit answers
    qint64 count = 0;      // readings to take; 0 for no limit
    qint64 durationMs = 0; // how long to run; 0 for no limit
    Recording::Format format = Recording::Format::Csv;
    QString outputPath;  // empty for standard output
    QUrl influxUrl;      // empty for none
    bool alarms = false; // write the alarms' starts and ends to stderr (and beside the readings)
    QString unitName;    // which unit the records are of: --unit-name, else the unit's address or serial path
};

struct SetOptions {
    const SetPoints::SetPoint *setPoint = nullptr;
    qint64 steps = 0;
    bool verify = false;
};

struct SnapshotOptions {
    QString path;
    bool verify = false;              // restore
    QMap<QString, qint64> tolerances; // diff: in steps, by setting name
};

// check's thresholds on the deviation (V): without either, the warning is the out-of-lock band.
struct CheckOptions {
    std::optional<ThresholdRange> warning;
    std::optional<ThresholdRange> critical;
};

struct RampOptions {
    const SetPoints::SetPoint *setPoint = nullptr;
    qint64 targetSteps = 0;
    qint64 stepSteps = 1;    // the control's resolution unless --step
    double intervalMs = 100; // from one step to the next
};

struct Options {
    LinkTarget target;
    int timeoutMs = 2000;
    bool json = false;
    QString command; // identify, status, meas, set, snapshot, restore, diff, monitor or check
    SetOptions set;
    SnapshotOptions snapshot; // snapshot, restore, diff
    RampOptions ramp;
    MonitorOptions monitor;
    CheckOptions check;
    Alarms::Settings alarms; // monitor --alarms and check
};

// What the command line asks for: run a command, print the help or the version, or fail with an exit status
// and a one-line message.
struct ParsedCommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    int exitCode = 0;
    QString message; // the help text, or what is wrong
    Options options;
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);

} // namespace Ctl
