/*
 * Sorts one line into query, setting or unknown by comparing it with the texts the Command
 * functions produce. The line end is cut first, then the three queries are matched whole, then the
 * fixed loop and beam lines, and last a keyword with its argument. Only the form of an argument is
 * checked, not its range. The comparison tables are built on first use and then kept.
 */
#include "protocol/commandline.h"

#include "protocol/commands.h"

#include <QList>

namespace Lumatrol
{

namespace
{
enum class Argument { Unsigned, Decimal };

struct SettingShape {
    QByteArray keyword;
    Argument argument;
};

// The keyword of a command text with an argument: everything before its blank.
QByteArray keywordOf(const QString &commandText)
{
    return commandText.section(QLatin1Char(' '), 0, 0).toLatin1();
}

// Built from the command texts themselves, so a keyword is spelt in one place only.
const QList<SettingShape> &settingShapes()
{
    // The zeros only complete the texts; keywordOf cuts them off again. The Tune entry also covers
    // tuneOff(), whose text is "Tune 0".
    static const QList<SettingShape> shapes{
        {keywordOf(Command::opticalSetPoint(0)), Argument::Unsigned},
        {keywordOf(Command::rfSetPoint(0)), Argument::Unsigned},
        {keywordOf(Command::rfGain(0)), Argument::Unsigned},
        {keywordOf(Command::phase(0)), Argument::Unsigned},
        {keywordOf(Command::propGain(0)), Argument::Unsigned},
        {keywordOf(Command::intGain(0)), Argument::Unsigned},
        {keywordOf(Command::amplitude(0)), Argument::Unsigned},
        {keywordOf(Command::phaseGain(0)), Argument::Unsigned},
        {keywordOf(Command::tune(0)), Argument::Unsigned},
        {keywordOf(Command::frequency(0)), Argument::Decimal},
    };
    return shapes;
}

const QList<QByteArray> &fixedSettings()
{
    static const QList<QByteArray> lines{
        Command::loop(true).toLatin1(),
        Command::loop(false).toLatin1(),
        Command::beam(true).toLatin1(),
        Command::beam(false).toLatin1(),
    };
    return lines;
}

// Longer numbers than these are no value a control can hold.
constexpr int maxIntegerDigits = 10;
constexpr int maxFractionDigits = 9;

// Gives 0 when from is at the end of the text, so "80." has no fraction digits.
int leadingDigits(const QByteArray &text, int from)
{
    int end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - from;
}

bool isArgument(const QByteArray &text, Argument argument)
{
    const int integer = leadingDigits(text, 0);
    if (integer == 0 || integer > maxIntegerDigits)
        return false;
    if (integer == text.size())
        return true;
    if (argument != Argument::Decimal || text[integer] != '.')
        return false;
    // For "80.5" integer is 2 and fraction 1, and 2 + 1 + 1 equals the size of 4; anything behind
    // the fraction breaks the sum.
    const int fraction = leadingDigits(text, integer + 1);
    return fraction > 0 && fraction <= maxFractionDigits && integer + 1 + fraction == text.size();
}

bool isSetting(const QByteArray &text)
{
    if (fixedSettings().contains(text))
        return true;
    const int blank = text.indexOf(' ');
    // No blank gives -1 and a leading blank 0; neither leaves a keyword.
    if (blank <= 0)
        return false;
    const QByteArray keyword = text.left(blank);
    for (const SettingShape &shape : settingShapes()) {
        // A second blank stays in the argument, where it fails the digit check.
        if (shape.keyword == keyword)
            return isArgument(text.mid(blank + 1), shape.argument);
    }
    return false;
}

QByteArray withoutLineEnd(QByteArray line)
{
    // LF goes before CR, since the CR of a CR LF pair is last only once the LF is gone.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

CommandLine classifyCommandLine(const QByteArray &line)
{
    CommandLine command;
    static const QByteArray identify = Command::identify().toLatin1();
    static const QByteArray status = Command::status().toLatin1();
    static const QByteArray meas = Command::meas().toLatin1();

    command.text = withoutLineEnd(line);
    if (command.text == meas)
        command.answer = ReplyKind::Meas;
    else if (command.text == status)
        command.answer = ReplyKind::Status;
    else if (command.text == identify)
        command.answer = ReplyKind::Identity;

    if (command.answer != ReplyKind::Other)
        command.kind = LineKind::Query;
    else if (isSetting(command.text))
        command.kind = LineKind::Setting;
    return command;
}

} // namespace Lumatrol
