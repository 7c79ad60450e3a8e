#include "ctl/checkwindow.h"

#include "ctl/exitcodes.h"

namespace Ctl
{

namespace
{
// Worse codes first: critical, warning, unknown, then ok.
int badness(int code)
{
    switch (code) {
    case ExitCode::CheckCode::critical:
        return 3;
    case ExitCode::CheckCode::warning:
        return 2;
    case ExitCode::CheckCode::ok:
        return 0;
    default:
        return 1;
    }
}
} // namespace

void CheckWindow::judgeLastAgain(const Judged &reading)
{
    if (!judged.isEmpty() && badness(reading.code) > badness(judged.last().code))
        judged.last() = reading;
}

const CheckWindow::Judged &CheckWindow::verdict() const
{
    Q_ASSERT(!judged.isEmpty());
    int worst = 0;
    for (int i = 1; i < judged.size(); ++i) {
        if (badness(judged[i].code) >= badness(judged[worst].code))
            worst = i;
    }
    return judged[worst];
}

QString CheckWindow::verdictText() const
{
    const Judged &worst = verdict();
    if (worst.code == ExitCode::CheckCode::ok)
        return worst.text;
    int alike = 0;
    for (const Judged &reading : judged)
        alike += reading.code == worst.code;
    if (alike == judged.size())
        return worst.text;
    return QStringLiteral("%1 on %2 of %3 readings").arg(worst.text).arg(alike).arg(judged.size());
}

} // namespace Ctl
