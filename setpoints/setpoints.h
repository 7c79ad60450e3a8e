#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <optional>

namespace Lumatrol
{
struct StatusReply;
}

namespace SetPoints
{

// The unit's settings as programs change them (lumatrolctl's `set`, the Tango device's attributes), with the
// names, units and ranges the operator knows from the panel's controls. A value is held as a whole number of
// the control's steps (hundredths of a volt for the optical set point, thousandths of a MHz for the
// frequency, tenths of a percent for the phase gain, one for the rest); the command that carries it comes
// from the protocol library, so the unit receives exactly the line the panel sends for the same value. The
// panel's tests hold each range against the control in its form.
struct SetPoint {
    QString name;    // as lumatrolctl's set takes it: "optical"
    QString unit;    // "V", "%", "deg", "MHz", or empty
    QString control; // what the panel calls it
    int decimals;    // the decimals the panel's control keeps
    qint64 minimum;  // the range in steps; minimum > maximum for a setting that takes words only
    qint64 maximum;
    QStringList words; // words taken instead of a number: the word at index i stands for wordSteps[i]
    QVector<qint64> wordSteps;
    QString (*command)(qint64 steps);
    // The value the unit's Status reply reports for this setting, in steps; nothing when the reply does not
    // carry it (the phase and tune set points) or ended before its field.
    std::optional<qint64> (*reported)(const Lumatrol::StatusReply &status);

    bool verifiable() const;
    // A value the setting takes: one within the range, or one that a word stands for (tune's "off").
    bool takes(qint64 steps) const;
    // "2.50 V", "80.000 MHz", "open", "off".
    QString describe(qint64 steps) const;
    // The same without the unit, as a value is typed: "2.50", "80.000", "open", "off".
    QString valueText(qint64 steps) const;
    // "0.00 to 5.00 V", "1 to 100 % or off", "open or closed".
    QString rangeText() const;
};

const QVector<SetPoint> &setPoints();
// The value a line of the set point carries, by the set point's own command: nothing for a line it does not
// send.
std::optional<qint64> stepsOfLine(const SetPoint &setPoint, const QString &line);
const SetPoint *findSetPoint(const QString &name);
// The set point a command line sets, by its keyword ("OpticalSP 310": optical); none for another line.
const SetPoint *setPointOfLine(const QString &line);

// A set point's value from what was typed.
struct SetValue {
    enum class Problem { None, NotAValue, OutOfRange };
    Problem problem = Problem::None;
    qint64 steps = 0;
};
SetValue parseSetValue(const SetPoint &setPoint, const QString &text);

enum class StepRounding { Nearest, TowardZero };

// A decimal number as a whole number of steps of 10^-decimals, rounded to the nearest step with halves away
// from zero ("2.555" with 2 decimals gives 256), or cut toward zero where a bound must not grow (256 and
// 255). Nothing for text that is not a plain decimal number; a value too large to hold saturates.
std::optional<qint64> decimalSteps(const QString &text, int decimals,
                                   StepRounding rounding = StepRounding::Nearest);

} // namespace SetPoints
