/*
 * Turns one line of text, without its line end, into a Command, and copies an accepted setting
 * into UnitSettings. parseCommand looks the keyword up in syntaxTable, lets parseArgument check
 * and convert the text after the first blank, then compares the number with the row's range.
 * Parsing touches no settings: a refused line comes back as Invalid with its reason, and
 * applySetting passes over everything but a Setting.
 */
#include "sim/command.h"

#include <QRegularExpression>

#include <cmath>

namespace Sim
{

namespace
{

enum class Argument { None, Unsigned, Megahertz, LoopMode, BeamOrder };

// The range is read for rows that take an argument; in the others it and the field are filler.
struct Syntax {
    const char *keyword;
    Command::Kind kind;
    Argument argument;
    Command::Field field;
    // Both bounds belong to the range and are in the unit parseArgument yields, hertz for SetFreq:
    // "250" passes and "250.000001" is refused.
    qint64 minimum;
    qint64 maximum;
};

// Keywords are case-sensitive, as the unit's firmware reads them.
const Syntax syntaxTable[] = {
    {"?", Command::Identify, Argument::None, Command::OpticalSetPoint, 0, 0},
    {"Status", Command::QueryStatus, Argument::None, Command::OpticalSetPoint, 0, 0},
    {"Meas", Command::QueryMeas, Argument::None, Command::OpticalSetPoint, 0, 0},
    {"OpticalSP", Command::Setting, Argument::Unsigned, Command::OpticalSetPoint, 0, 500},
    {"RFSP", Command::Setting, Argument::Unsigned, Command::RfSetPoint, 0, 100},
    {"RFGain", Command::Setting, Argument::Unsigned, Command::RfGain, 0, 100},
    {"SetPhase", Command::Setting, Argument::Unsigned, Command::PhaseSetPoint, 0, 359},
    {"setpropgain", Command::Setting, Argument::Unsigned, Command::PropGain, 0, 100},
    {"setintgain", Command::Setting, Argument::Unsigned, Command::IntGain, 0, 100},
    {"SetFreq", Command::Setting, Argument::Megahertz, Command::Frequency, 0, 250000000},
    {"SetAmp", Command::Setting, Argument::Unsigned, Command::Amplitude, 0, 1023},
    {"PhaseGain", Command::Setting, Argument::Unsigned, Command::PhaseGain, 0, 250},
    {"Tune", Command::Setting, Argument::Unsigned, Command::Tune, 0, 100},
    {"SetLoop", Command::Setting, Argument::LoopMode, Command::Loop, 0, 1},
    {"SetBeam", Command::Setting, Argument::BeamOrder, Command::Beam, 0, 1},
};

Command invalid(const QString &problem)
{
    Command c;
    c.problem = problem;
    return c;
}

// Checks the form alone and writes *value only on success; the range is left to parseCommand.
bool parseArgument(Argument kind, const QByteArray &text, qint64 *value)
{
    switch (kind) {
    case Argument::None:
        return false;
    case Argument::Unsigned: {
        // Signs and blanks are refused, leading zeros are taken: "007" gives 7. Nine digits cannot
        // overflow an int.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (!digits.match(QString::fromLatin1(text)).hasMatch())
            return false;
        *value = text.toLongLong();
        return true;
    }
    case Argument::Megahertz: {
        // A point needs digits on both sides, so "80." and ".5" are refused. The result is the
        // nearest hertz: "79.9999996" gives 80000000.
        static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,4}(\\.[0-9]{1,9})?$"));
        if (!decimal.match(QString::fromLatin1(text)).hasMatch())
            return false;
        *value = std::llround(text.toDouble() * 1e6);
        return true;
    }
    case Argument::LoopMode:
        if (text != "c" && text != "o")
            return false;
        *value = text == "c" ? 1 : 0;
        return true;
    case Argument::BeamOrder:
        if (text != "0" && text != "1")
            return false;
        *value = text.toInt();
        return true;
    }
    return false;
}

} // namespace

Command parseCommand(const QByteArray &line)
{
    // Only the first blank splits, so a second one before the number stays in the argument, and
    // the digit pattern refuses it.
    const int blank = line.indexOf(' ');
    const QByteArray keyword = blank < 0 ? line : line.left(blank);
    for (const Syntax &syntax : syntaxTable) {
        if (keyword != syntax.keyword)
            continue;
        Command c;
        c.kind = syntax.kind;
        c.field = syntax.field;
        if (syntax.argument == Argument::None) {
            // Even a lone trailing blank counts as an argument: "Status " is refused.
            if (blank >= 0)
                return invalid(QStringLiteral("unexpected argument"));
            return c;
        }
        if (blank < 0)
            return invalid(QStringLiteral("missing argument"));
        // invalid() builds a fresh Command, so the kind and field set above do not leak into a
        // refusal.
        if (!parseArgument(syntax.argument, line.mid(blank + 1), &c.value))
            return invalid(QStringLiteral("bad argument"));
        if (c.value < syntax.minimum || c.value > syntax.maximum)
            return invalid(QStringLiteral("out of range"));
        return c;
    }
    return invalid(QStringLiteral("unknown command"));
}

void applySetting(const Command &c, UnitSettings &s)
{
    if (c.kind != Command::Setting)
        return;
    const int v = int(c.value);
    switch (c.field) {
    // Hundredths of a volt: 250 makes Plant::step aim at 2.50 V.
    case Command::OpticalSetPoint:
        s.opticalSetPoint = v;
        break;
    case Command::RfSetPoint:
        s.rfSetPoint = v;
        break;
    case Command::RfGain:
        s.rfGain = v;
        break;
    case Command::PhaseSetPoint:
        s.phaseSetPoint = v;
        break;
    case Command::PropGain:
        s.propGain = v;
        break;
    case Command::IntGain:
        s.intGain = v;
        break;
    case Command::Frequency:
        s.frequencyHz = c.value;
        break;
    case Command::Amplitude:
        s.amplitude = v;
        break;
    case Command::PhaseGain:
        s.phaseGain = v;
        break;
    case Command::Tune:
        s.tune = v;
        break;
    case Command::Loop:
        s.closedLoop = v == 1;
        break;
    case Command::Beam:
        s.firstOrder = v == 1;
        break;
    }
}

} // namespace Sim
