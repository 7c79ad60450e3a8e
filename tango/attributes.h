#pragma once

#include "setpoints/setpoints.h"
#include "tango/snapshot.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The device's attributes as a table, without Tango: names as Tango conventions have them, units, display
// formats, the ranges of the panel's controls, the thresholds of their events, and how each one's value comes
// from a snapshot of the unit and goes back to the unit as a setting.
namespace TangoServer
{

enum class ValueType { Double, Long, Enum, String, Boolean };
enum class Access { Read, ReadWrite, Write };

struct AttributeDefinition {
    QString name;  // "OpticalSetPoint"
    QString label; // as a generic client titles it: "Optical set point"
    ValueType type;
    Access access;
    // The setting it carries, from the table lumatrolctl's set uses; none for a readout.
    const SetPoints::SetPoint *setPoint;
    QString unit;
    QString format;           // printf-style, as Tango clients show the value
    QString minimum, maximum; // what a client may write, as Tango's properties take it; empty for none
    QStringList enumLabels;   // an enumeration's values in order
    QString description;
    // The least absolute change that sends a change or an archive event; empty where every change does
    // (text, enumerations).
    QString changeStep;
    QString archiveStep;
    // Where a generic client shows the value as an alarm (Deviation's band); empty for none.
    QString minimumAlarm, maximumAlarm;
};

// An archive event at least this often (ms), so an archiver keeps a value that holds still.
constexpr int archivePeriodMs = 60000;

// Readouts first (OpticalLevel, RFLevel, Phase, UnitStatus, Identity, then OutOfLock and Deviation by the
// shared alarm rules), then the settings in the order of lumatrolctl's set.
const QVector<AttributeDefinition> &attributeDefinitions();

// An attribute's value in a snapshot: a number (an enumeration's index) or text, and its time. Not known
// while the unit is not live or has not reported it: Tango's quality INVALID.
struct AttributeValue {
    bool known = false;
    bool alarm = false; // Tango's quality ALARM: the optical level and its deviation while out of lock
    double number = 0;
    QString text;
    qint64 timeUs = 0;
};
AttributeValue attributeValue(const AttributeDefinition &definition, const UnitSnapshot &snapshot);

// Whether an attribute's value may differ between two snapshots: what it comes from (the readings, the
// Status replies, the identity) moved, or the unit came or went.
bool valueMayDiffer(const AttributeDefinition &definition, const UnitSnapshot &before,
                    const UnitSnapshot &after);

// A value a client writes (an enumeration's index for one) as the setting's steps, rounded as lumatrolctl
// rounds what is typed; or why it is refused, in one line that names the attribute.
struct SettingSteps {
    std::optional<qint64> steps;
    QString problem;
};
SettingSteps settingSteps(const AttributeDefinition &definition, double written);

} // namespace TangoServer
