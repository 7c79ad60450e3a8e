#include "setpoints/setpoints.h"

#include "protocol/commands.h"
#include "protocol/replies.h"

#include <QRegularExpression>

namespace SetPoints
{
namespace
{

using Lumatrol::StatusField;
using Lumatrol::StatusReply;
namespace Command = Lumatrol::Command;

// An empty result means the reply did not carry the field, which keeps it apart from a reported 0.
// The caller has already worked out steps by then, and the value is thrown away if the field is
// absent.
std::optional<qint64> reportedIf(const StatusReply &status, StatusField field, qint64 steps)
{
    if (!status.has(field))
        return std::nullopt;
    return steps;
}

qint64 powerOfTen(int exponent)
{
    qint64 value = 1;
    while (exponent-- > 0)
        value *= 10;
    return value;
}

QString fixed(qint64 steps, int decimals)
{
    if (decimals == 0)
        return QString::number(steps);
    const qint64 scale = powerOfTen(decimals);
    // The sign is handled apart from the digits because -5 / 100 is 0 and would lose its minus: -5
    // with two decimals must read -0.05.
    const qint64 magnitude = steps < 0 ? -steps : steps;
    // The fraction is padded with zeros to its full width, so 205 with two decimals reads 2.05 and
    // not 2.5.
    return QStringLiteral("%1%2.%3")
        .arg(steps < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / scale)
        .arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
}

// The panel's controls and their ranges; the words stand for the two states of a pair of radio buttons or,
// for tune, the unchecked box.
QVector<SetPoint> makeTable()
{
    // A maximum below the minimum of 0 makes the numeric range empty, so only the words are
    // accepted.
    const qint64 wordsOnly = -1;
    // The numbers in an entry are its decimals, minimum and maximum: 2, 0, 500 means 0.00 to 5.00
    // V. Words and their steps pair up by position, so "open" is step 1 and "closed" step 0; the
    // command and the reader of the same entry must agree on that. A null reader marks a value
    // that cannot be read back from a status reply.
    return {
        {"optical",
         "V",
         "Optical (V) set-point slider",
         2,
         0,
         500,
         {},
         {},
         [](qint64 s) { return Command::opticalSetPoint(int(s)); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::OpticalSetPoint, r.opticalSetPoint); }},
        {"rf-level",
         "%",
         "RF Level (%) slider in closed loop",
         0,
         0,
         100,
         {},
         {},
         [](qint64 s) { return Command::rfSetPoint(int(s)); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::RfSetPoint, r.rfSetPoint); }},
        {"rf-gain",
         "%",
         "RF Level (%) slider in open loop",
         0,
         0,
         100,
         {},
         {},
         [](qint64 s) { return Command::rfGain(int(s)); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::RfGain, r.rfGain); }},
        {"phase",
         "deg",
         "Phase (Deg) slider",
         0,
         0,
         180,
         {},
         {},
         [](qint64 s) { return Command::phase(int(s)); },
         nullptr},
        {"prop-gain",
         "%",
         "Prop (%) slider",
         0,
         0,
         100,
         {},
         {},
         [](qint64 s) { return Command::propGain(int(s)); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::PropGain, r.propGain); }},
        {"int-gain",
         "%",
         "Int (%) slider",
         0,
         0,
         100,
         {},
         {},
         [](qint64 s) { return Command::intGain(int(s)); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::IntGain, r.intGain); }},
        {"frequency",
         "MHz",
         "Frequency (MHz) field",
         3,
         0,
         250000,
         {},
         {},
         [](qint64 s) { return Command::frequency(s / 1000.0); },
         [](const StatusReply &r) {
             // A frequency in floating point may land just below a whole step after the
             // multiplication. Rounding gives the step that was meant, where truncation could give
             // one less.
             return reportedIf(r, StatusField::Frequency, qRound64(r.frequencyMHz * 1000));
         }},
        {"amplitude",
         "",
         "Amplitude field",
         0,
         0,
         1023,
         {},
         {},
         [](qint64 s) { return Command::amplitude(int(s)); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::Amplitude, r.amplitude); }},
        {"phase-gain",
         "%",
         "Phase Gain (%) field",
         1,
         0,
         250,
         {},
         {},
         [](qint64 s) { return Command::phaseGain(s / 10.0); },
         [](const StatusReply &r) {
             // Steps are tenths of a percent here, so 12.5 becomes 125.
             return reportedIf(r, StatusField::PhaseGain, qRound64(r.phaseGain * 10));
         }},
        {"tune",
         "%",
         "Tune (%) box and field",
         0,
         1,
         100,
         {"off"},
         {0},
         [](qint64 s) { return s == 0 ? Command::tuneOff() : Command::tune(int(s)); },
         nullptr},
        {"loop",
         "",
         "Mode: Open Loop or Closed Loop",
         0,
         0,
         wordsOnly,
         {"open", "closed"},
         {1, 0},
         [](qint64 s) { return Command::loop(s == 1); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::Loop, r.closedLoop ? 0 : 1); }},
        {"beam",
         "",
         "Beam Control: Zero Order or First Order",
         0,
         0,
         wordsOnly,
         {"zero", "first"},
         {1, 0},
         [](qint64 s) { return Command::beam(s == 1); },
         [](const StatusReply &r) { return reportedIf(r, StatusField::Beam, r.firstOrder ? 0 : 1); }},
    };
}

} // namespace

const SetPoint *setPointOfLine(const QString &line)
{
    const QString keyword = line.section(QLatin1Char(' '), 0, 0);
    for (const SetPoint &setPoint : setPoints()) {
        const qint64 any = setPoint.wordSteps.isEmpty() ? setPoint.minimum : setPoint.wordSteps.first();
        if (setPoint.command(any).section(QLatin1Char(' '), 0, 0) == keyword)
            return &setPoint;
    }
    return nullptr;
}

std::optional<qint64> stepsOfLine(const SetPoint &setPoint, const QString &line)
{
    for (const qint64 word : setPoint.wordSteps) {
        if (setPoint.command(word) == line)
            return word;
    }
    // The value behind the keyword is in steps ("OpticalSP 250") or in the control's units ("SetFreq
    // 80.000000"): the reading the set point's own command gives back is the one, without trying every step.
    const QString value = line.section(QLatin1Char(' '), 1);
    for (const int decimals : {0, setPoint.decimals}) {
        const std::optional<qint64> steps = decimalSteps(value, decimals);
        if (steps && setPoint.minimum <= *steps && *steps <= setPoint.maximum &&
            setPoint.command(*steps) == line)
            return steps;
    }
    return std::nullopt;
}

bool SetPoint::verifiable() const
{
    return reported != nullptr;
}

bool SetPoint::takes(qint64 steps) const
{
    // The steps of words count even outside the range: tune runs from 1 to 100, yet 0 is taken
    // because it stands for "off".
    return (steps >= minimum && steps <= maximum) || wordSteps.contains(steps);
}

QString SetPoint::describe(qint64 steps) const
{
    // A step inside the range is shown as a number even if a word has the same step.
    const bool numeric = minimum <= maximum && steps >= minimum && steps <= maximum;
    const int word = wordSteps.indexOf(steps);
    if (!numeric && word >= 0)
        return words.at(word);
    // Steps that fit neither the range nor a word still get a text, so an optical value of 600
    // reads "6.00 V".
    return unit.isEmpty() ? fixed(steps, decimals) : fixed(steps, decimals) + QLatin1Char(' ') + unit;
}

QString SetPoint::valueText(qint64 steps) const
{
    const bool numeric = minimum <= maximum && steps >= minimum && steps <= maximum;
    const int word = wordSteps.indexOf(steps);
    return !numeric && word >= 0 ? words.at(word) : fixed(steps, decimals);
}

QString SetPoint::rangeText() const
{
    if (minimum > maximum)
        return words.join(QLatin1String(" or "));
    // For tune this builds "1 to 100 % or off".
    QString text = fixed(minimum, decimals) + QLatin1String(" to ") + fixed(maximum, decimals);
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    for (const QString &word : words)
        text += QLatin1String(" or ") + word;
    return text;
}

const QVector<SetPoint> &setPoints()
{
    // Built on the first call and not changed afterwards, so the pointers findSetPoint returns
    // stay valid while the program runs.
    static const QVector<SetPoint> table = makeTable();
    return table;
}

const SetPoint *findSetPoint(const QString &name)
{
    // Names must match exactly, including case; an unknown one gives null, which the caller has to
    // check.
    for (const SetPoint &setPoint : setPoints()) {
        if (setPoint.name == name)
            return &setPoint;
    }
    return nullptr;
}

SetValue parseSetValue(const SetPoint &setPoint, const QString &text)
{
    SetValue value;
    // Only the typed text is put in lower case, so "OFF" matches but the words in the table must
    // themselves be lower case.
    const int word = setPoint.words.indexOf(text.toLower());
    if (word >= 0) {
        value.steps = setPoint.wordSteps.at(word);
        return value;
    }
    // An entry with words only refuses numbers altogether: "1" for loop is not a value, although
    // "open" has step 1.
    const std::optional<qint64> steps =
        setPoint.minimum <= setPoint.maximum ? decimalSteps(text, setPoint.decimals) : std::nullopt;
    if (!steps) {
        value.problem = SetValue::Problem::NotAValue;
        return value;
    }
    // The steps are kept even when out of range, so "7.5" for optical gives 750 along with the
    // problem.
    value.steps = *steps;
    if (*steps < setPoint.minimum || *steps > setPoint.maximum)
        value.problem = SetValue::Problem::OutOfRange;
    return value;
}

std::optional<qint64> decimalSteps(const QString &text, int decimals)
{
    // Either side of the point may be empty, so "5." and ".5" are numbers. The pattern also
    // matches an empty text, a lone sign and a lone point, which the check below refuses.
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const QRegularExpressionMatch match = number.match(text);
    const QString whole = match.captured(2), fraction = match.captured(3);
    if (!match.hasMatch() || (whole.isEmpty() && fraction.isEmpty()))
        return std::nullopt;

    // Far beyond every range, yet far from overflowing: the range check refuses it.
    const qint64 saturated = Q_INT64_C(1) << 60;
    // Leading zeros go first so that they do not count toward the length limit.
    const QString significant = QString(whole).remove(QRegularExpression(QStringLiteral("^0+")));
    qint64 magnitude = saturated;
    // Fifteen digits with the table's largest scale, 1000, stay below 10^18 and fit a qint64.
    // Longer numbers keep the saturated value.
    if (significant.size() <= 15) {
        // With two decimals "2.5" keeps "50" and becomes 2 * 100 + 50 = 250 steps.
        const QString kept = fraction.left(decimals).leftJustified(decimals, QLatin1Char('0'));
        magnitude = significant.toLongLong() * powerOfTen(decimals) + kept.toLongLong();
        // The first digit cut off decides the rounding: "2.345" with two decimals goes from 234 to
        // 235. The sign is applied afterwards, so "-2.345" gives -235, and halves round away from
        // zero.
        if (fraction.size() > decimals && fraction.at(decimals) >= QLatin1Char('5'))
            ++magnitude;
    }
    return match.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
}

} // namespace SetPoints
