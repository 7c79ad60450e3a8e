#include "hub/hublog.h"

#include "console/logline.h"

#include <QDeadlineTimer>

namespace Hub
{
namespace Log
{

void write(const QString &event)
{
    Console::writeLogLine(event);
}

QString quoted(const QByteArray &bytes)
{
    constexpr int shownBytes = 64;
    QString text = QStringLiteral("\"");
    for (int i = 0; i < bytes.size() && i < shownBytes; ++i) {
        const uchar c = uchar(bytes[i]);
        // A newline comes out as \x0a, so bytes from outside never split one event over two log
        // lines.
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
            text += QLatin1Char(char(c));
        else
            text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    text += QLatin1Char('"');
    if (bytes.size() > shownBytes)
        text += QStringLiteral("...");
    return text;
}

QString overallLeftOut(int lines)
{
    return lines ? QStringLiteral(" (%1 more lines about clients not logged: too many at once)").arg(lines)
                 : QString();
}

} // namespace Log

bool LogThrottle::admit(qint64 nowMs, int *leftOut)
{
    if (!started || nowMs - periodStart >= periodMs) {
        started = true;
        periodStart = nowMs;
        inPeriod = 0;
    }
    // With a burst of 5, the sixth and seventh call in a period return false and leave *leftOut
    // alone; the next period's first call gets 2.
    if (inPeriod >= burst) {
        ++held;
        return false;
    }
    ++inPeriod;
    *leftOut = held;
    held = 0;
    return true;
}

bool AddressThrottles::admit(const QHostAddress &address, qint64 nowMs, int *leftOut, int *leftOutOverall)
{
    auto entry = entries.find(address);
    if (entry == entries.end()) {
        if (entries.size() >= maxAddresses)
            forgetOld(nowMs);
        entry = entries.insert(address, Entry{LogThrottle(burst, periodMs), nowMs});
    }
    entry->lastMs = nowMs;
    if (!entry->throttle.admit(nowMs, leftOut))
        return false;
    if (overall.admit(nowMs, leftOutOverall))
        return true;
    // This line does not go through after all, nor the note of what its address's throttle held back.
    overall.holdBack(*leftOut);
    return false;
}

int AddressThrottles::heldBack(const QHostAddress &address) const
{
    const auto entry = entries.constFind(address);
    return entry == entries.constEnd() ? 0 : entry->throttle.heldBack();
}

void AddressThrottles::forgetOld(qint64 nowMs)
{
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (nowMs - entry->lastMs >= periodMs)
            entry = entries.erase(entry);
        else
            ++entry;
    }
    // Addresses enough to fill the table within one period: their counts are given up, the bound is not.
    if (entries.size() >= maxAddresses)
        entries.clear();
}

qint64 monotonicUs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1000;
}

} // namespace Hub
