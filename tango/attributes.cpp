#include "tango/attributes.h"

#include "alarms/alarms.h"
#include "recording/reading.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace TangoServer
{

namespace
{

// Steps per unit: 100 for two decimals, 1 for none. A double, so that dividing whole steps by it
// keeps the fraction.
double scaleOf(const SetPoints::SetPoint &setPoint)
{
    return std::pow(10.0, setPoint.decimals);
}

QString stepsText(qint64 steps, const SetPoints::SetPoint &setPoint)
{
    return QString::number(steps / scaleOf(setPoint), 'f', setPoint.decimals);
}

// Half a step: any change of the value the unit reports sends an event, rounding errors none.
QString anyChange(int decimals)
{
    // Needs one decimal more than the value has, or the half would be rounded away: two decimals
    // give 0.005, none gives 0.5.
    return QString::number(0.5 / std::pow(10.0, decimals), 'f', decimals + 1);
}

// Debian 12's Taurus (pint 0.19) knows no unit for percent: "%" would be shown unitless with a warning. The
// value stays unitless for it, and the label says percent.
void percentInLabel(AttributeDefinition *definition)
{
    if (definition->unit != QLatin1String("%"))
        return;
    definition->unit.clear();
    definition->label += QLatin1String(" (%)");
}

AttributeDefinition readout(const char *name, const char *label, ValueType type, const char *unit,
                            const char *format, const char *description, const char *changeStep,
                            const char *archiveStep)
{
    return {QString::fromLatin1(name),
            QString::fromLatin1(label),
            type,
            Access::Read,
            nullptr,
            QString::fromLatin1(unit),
            QString::fromLatin1(format),
            {},
            {},
            {},
            QString::fromLatin1(description),
            QString::fromLatin1(changeStep),
            QString::fromLatin1(archiveStep),
            {},
            {}};
}

AttributeDefinition setting(const char *name, const char *label, const char *setPointName, Access access,
                            const char *description)
{
    const SetPoints::SetPoint &setPoint = *SetPoints::findSetPoint(QString::fromLatin1(setPointName));
    AttributeDefinition definition{
        QString::fromLatin1(name),
        QString::fromLatin1(label),
        ValueType::Long,
        access,
        &setPoint,
        setPoint.unit,
        QStringLiteral("%d"),
        {},
        {},
        {},
        QStringLiteral("%1; %2, the panel's %3")
            .arg(QString::fromLatin1(description), setPoint.rangeText(), setPoint.control),
        {},
        {},
        {},
        {}};
    percentInLabel(&definition);
    if (setPoint.minimum > setPoint.maximum) {
        definition.type = ValueType::Enum;
        definition.format.clear();
        for (const QString &word : setPoint.words)
            definition.enumLabels.append(word.left(1).toUpper() + word.mid(1));
        return definition;
    }
    if (setPoint.decimals > 0) {
        definition.type = ValueType::Double;
        definition.format = QStringLiteral("%.%1f").arg(setPoint.decimals);
    }
    // A word that stands for a value (tune's "off", 0) is written as that value.
    qint64 lowest = setPoint.minimum, highest = setPoint.maximum;
    for (const qint64 steps : setPoint.wordSteps) {
        lowest = std::min(lowest, steps);
        highest = std::max(highest, steps);
    }
    definition.minimum = stepsText(lowest, setPoint);
    definition.maximum = stepsText(highest, setPoint);
    definition.changeStep = definition.archiveStep = anyChange(setPoint.decimals);
    return definition;
}

AttributeDefinition deviation()
{
    AttributeDefinition definition = readout(
        "Deviation", "Deviation", ValueType::Double, "V", "%5.2f",
        "The optical level less its set point in closed loop; beyond the alarm band for longer than the "
        "alarm delay the unit is out of lock",
        "0.005", "0.05");
    const QString band = QString::number(Alarms::Settings().bandV, 'f', 2);
    definition.minimumAlarm = QLatin1Char('-') + band;
    definition.maximumAlarm = band;
    return definition;
}

QVector<AttributeDefinition> makeTable()
{
    // Readouts: the level's noise is a step or two, so a change event follows every real change; the archive
    // keeps what a trend over hours shows.
    return {
        readout("OpticalLevel", "Optical level", ValueType::Double, "V", "%4.2f",
                "The optical level the unit measures", "0.005", "0.05"),
        readout("RFLevel", "RF level (%)", ValueType::Long, "", "%3d",
                "The RF level the unit measures, in percent", "0.5", "2"),
        readout("Phase", "Phase", ValueType::Long, "deg", "%3d", "The phase the unit measures", "0.5", "2"),
        readout("UnitStatus", "Unit status", ValueType::String, "", "%s",
                "The status byte of the unit's latest reading: 0 is OK, anything else an error", "", ""),
        readout("Identity", "Identity", ValueType::String, "", "%s",
                "The unit's identity, as the panel's title shows it", "", ""),
        readout("OutOfLock", "Out of lock", ValueType::Boolean, "", "",
                "True while in closed loop the optical level has been further than the alarm band from its "
                "set point for longer than the alarm delay, by the rules the panel and the hub share",
                "", ""),
        deviation(),
        setting("OpticalSetPoint", "Optical set point", "optical", Access::ReadWrite,
                "The optical level the closed loop holds"),
        setting("RFLevelSetPoint", "RF level set point", "rf-level", Access::ReadWrite,
                "The RF level the closed loop starts from"),
        setting("RFGain", "RF gain", "rf-gain", Access::ReadWrite, "The RF level in open loop"),
        setting("PhaseSetPoint", "Phase set point", "phase", Access::Write,
                "The RF phase; the unit does not report it, so reading gives the last value written"),
        setting("ProportionalGain", "Proportional gain", "prop-gain", Access::ReadWrite,
                "The closed loop's proportional gain"),
        setting("IntegralGain", "Integral gain", "int-gain", Access::ReadWrite,
                "The closed loop's integral gain"),
        setting("Frequency", "Frequency", "frequency", Access::ReadWrite, "The RF frequency"),
        setting("Amplitude", "Amplitude", "amplitude", Access::ReadWrite, "The RF amplitude"),
        setting("PhaseGain", "Phase gain", "phase-gain", Access::ReadWrite, "The phase gain"),
        setting("Tune", "Tune", "tune", Access::Write,
                "The tune value, 0 for off; the unit does not report it, so reading gives the last value "
                "written"),
        setting("LoopMode", "Loop mode", "loop", Access::ReadWrite,
                "Closed loop holds the optical set point"),
        setting("BeamOrder", "Beam order", "beam", Access::ReadWrite, "The beam the unit controls"),
    };
}

AttributeValue readoutValue(const AttributeDefinition &definition, const UnitSnapshot &snapshot)
{
    AttributeValue value;
    if (definition.name == QLatin1String("Identity")) {
        value.known = snapshot.live && !snapshot.identity.isEmpty();
        value.text = snapshot.identity;
        value.timeUs = snapshot.identityTimeUs;
        return value;
    }
    if (!snapshot.live || !snapshot.reading)
        return value;
    const Readout &reading = *snapshot.reading;
    value.known = true;
    value.timeUs = reading.timeUs;
    if (definition.name == QLatin1String("OpticalLevel")) {
        value.number = reading.opticalV;
        value.alarm = snapshot.outOfLock;
    } else if (definition.name == QLatin1String("OutOfLock")) {
        value.number = snapshot.outOfLock ? 1 : 0;
    } else if (definition.name == QLatin1String("Deviation")) {
        // In hundredths of a volt, as both values come, so a level at its set point reads 0 exactly.
        value.known = bool(snapshot.opticalSetPointV);
        value.number = std::round((reading.opticalV - snapshot.opticalSetPointV.value_or(0)) * 100) / 100;
        value.alarm = snapshot.outOfLock;
    } else if (definition.name == QLatin1String("RFLevel")) {
        value.number = reading.rfLevelPct;
    } else if (definition.name == QLatin1String("Phase")) {
        value.number = reading.phaseDeg;
    } else { // UnitStatus, as lumatrolctl's records show it
        value.text = Recording::escapedText(QByteArray(1, reading.status));
    }
    return value;
}

} // namespace

const QVector<AttributeDefinition> &attributeDefinitions()
{
    // Initialised on the first call, by one thread alone as the language guarantees; requests and
    // the devices' push threads both come here. The table does not change afterwards, so
    // references into it stay valid.
    static const QVector<AttributeDefinition> table = makeTable();
    return table;
}

AttributeValue attributeValue(const AttributeDefinition &definition, const UnitSnapshot &snapshot)
{
    if (!definition.setPoint)
        return readoutValue(definition, snapshot);
    AttributeValue value;
    // A setting the unit does not send back has an empty reported, so this test must precede the
    // call below.
    if (!snapshot.live || !snapshot.settings || !definition.setPoint->reported)
        return value;
    const std::optional<qint64> steps = definition.setPoint->reported(*snapshot.settings);
    if (!steps)
        return value;
    value.known = true;
    value.timeUs = snapshot.settingsTimeUs;
    // An enumeration gives the position of the step in wordSteps, not the step itself: with
    // wordSteps 1, 0 a reported 0 becomes index 1. For a number, 250 steps with two decimals
    // become 2.5.
    value.number = definition.type == ValueType::Enum ? definition.setPoint->wordSteps.indexOf(*steps)
                                                      : *steps / scaleOf(*definition.setPoint);
    return value;
}

bool valueMayDiffer(const AttributeDefinition &definition, const UnitSnapshot &before,
                    const UnitSnapshot &after)
{
    if (before.live != after.live)
        return true;
    if (definition.setPoint)
        return before.settingsReplies != after.settingsReplies ||
               bool(before.settings) != bool(after.settings);
    if (definition.name == QLatin1String("Identity"))
        return before.identity != after.identity;
    if (before.outOfLock != after.outOfLock || before.opticalSetPointV != after.opticalSetPointV)
        return true;
    return before.readings != after.readings || bool(before.reading) != bool(after.reading);
}

// Needs a definition that carries a set point, which a readout does not. On return either steps or
// problem is set, not both.
SettingSteps settingSteps(const AttributeDefinition &definition, double written)
{
    const SetPoints::SetPoint &setPoint = *definition.setPoint;
    // The shortest text that reads back as the same double: 2.555 rounds up as typed, not as 2.55499999...
    const QString text = QString::number(written, 'f', QLocale::FloatingPointShortest);
    SettingSteps result;
    if (definition.type == ValueType::Enum) {
        // The bounds come first so that the conversion to int and at() stay in range; the floor
        // test turns away an index such as 0.5. NaN fails the comparisons and is refused too.
        if (written >= 0 && written < setPoint.wordSteps.size() && written == std::floor(written)) {
            result.steps = setPoint.wordSteps.at(int(written));
            return result;
        }
        QStringList choices;
        for (int i = 0; i < definition.enumLabels.size(); ++i)
            choices.append(QStringLiteral("%1 (%2)").arg(i).arg(definition.enumLabels.at(i)));
        result.problem = QStringLiteral("%1: %2 is not one of %3")
                             .arg(definition.name, text, choices.join(QLatin1String(", ")));
        return result;
    }
    // With two decimals, 2.5 becomes 250 steps. The range test below judges these rounded steps,
    // not the number as written.
    const std::optional<qint64> steps = SetPoints::decimalSteps(text, setPoint.decimals);
    if (!steps)
        result.problem = QStringLiteral("%1: %2 is not a number").arg(definition.name, text);
    else if (!setPoint.takes(*steps))
        result.problem =
            QStringLiteral("%1: %2 is out of range: %3")
                .arg(definition.name, text,
                     definition.minimum + QLatin1String(" to ") + definition.maximum +
                         (definition.unit.isEmpty() ? QString() : QLatin1Char(' ') + definition.unit));
    else
        result.steps = steps;
    return result;
}

} // namespace TangoServer
