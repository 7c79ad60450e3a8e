#include "alarms/alarms.h"

#include <QStringList>

#include <cmath>

namespace Alarms
{

namespace
{
// Levels come in hundredths of a volt: compared in microvolts, 2.60 V against a set point of 2.50 V is 0.10 V
// off, as every program prints it, not a hair more.
double microvolts(double volts)
{
    return std::round(volts * 1e6) / 1e6;
}
QString volts(double v)
{
    return QString::asprintf("%.2f V", v);
}

QString seconds(qint64 ms)
{
    return QString::asprintf("%.1f s", ms / 1000.0);
}

QString statusText(char status)
{
    // The cast to uchar keeps a byte above 0x7f from turning negative where char is signed: 0xff
    // gives \xff, and 0x07 gives \x07.
    return status >= ' ' && status <= '~'
               ? QString(QLatin1Char(status))
               : QStringLiteral("\\x%1").arg(uchar(status), 2, 16, QLatin1Char('0'));
}
} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::OutOfLock:
        return QStringLiteral("out of lock");
    case Kind::UnitStatus:
        return QStringLiteral("unit status");
    case Kind::UnitSilent:
        return QStringLiteral("unit silent");
    case Kind::LinkLost:
        return QStringLiteral("link lost");
    }
    return QString();
}

Severity severity(Kind kind)
{
    return kind == Kind::UnitStatus ? Severity::Warning : Severity::Critical;
}

QVector<Transition> Evaluator::settingsReported(qint64 timeMs, bool closed, double setPoint)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    settingsKnown = true;
    closedLoop = closed;
    setPointV = setPoint;
    // A moved set point does not restart the delay by itself: checkLock drops the time already
    // counted only if the level is inside the new band or the loop is open.
    checkLock(out, now);
    return out;
}

QVector<Transition> Evaluator::reading(qint64 timeMs, double optical, char status)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    // Readings resume after the link came back or the unit was silent: nobody knows what the level did
    // meanwhile, so the delay starts again with this one.
    if (!readingKnown || active[int(Kind::UnitSilent)])
        outsideSinceMs = -1;
    readingKnown = true;
    opticalV = optical;
    lastReadingMs = now;
    // Must follow the reset above, which still needs the flag, and precede checkLock, for which no
    // reading is live while the unit counts as silent.
    if (active[int(Kind::UnitSilent)])
        clear(out, Kind::UnitSilent, now, QStringLiteral("unit answers again"));
    if (status != '0')
        raise(out, Kind::UnitStatus, now, QStringLiteral("unit status %1").arg(statusText(status)));
    else if (active[int(Kind::UnitStatus)])
        clear(out, Kind::UnitStatus, now, QStringLiteral("unit status 0"));
    checkLock(out, now);
    return out;
}

QVector<Transition> Evaluator::linkUp(qint64 timeMs)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    linkIsUp = true;
    // Without this the silence limit would count from the last reading before the break and could
    // run out at the first tick.
    askingSinceMs = now;
    if (active[int(Kind::LinkLost)])
        clear(out, Kind::LinkLost, now, QStringLiteral("link up again"));
    return out;
}

QVector<Transition> Evaluator::linkDown(qint64 timeMs, const QString &reason)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    linkIsUp = false;
    readingKnown = false;
    // Silence means nothing once the link is gone. An alarm about the unit itself stays until a reading
    // says otherwise: nobody knows that it ended.
    if (active[int(Kind::UnitSilent)])
        clear(out, Kind::UnitSilent, now, QStringLiteral("unit silent: the link went down"));
    raise(out, Kind::LinkLost, now,
          reason.isEmpty() ? QStringLiteral("link lost") : QStringLiteral("link lost: %1").arg(reason));
    return out;
}

QVector<Transition> Evaluator::linkClosed(qint64 timeMs)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    linkIsUp = false;
    readingKnown = false;
    if (active[int(Kind::UnitSilent)])
        clear(out, Kind::UnitSilent, now, QStringLiteral("unit silent: the link was closed"));
    return out;
}

QVector<Transition> Evaluator::tick(qint64 timeMs)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    checkSilence(out, now);
    checkLock(out, now);
    return out;
}

QVector<Transition> Evaluator::unanswered(qint64 timeMs)
{
    QVector<Transition> out;
    now = qMax(now, timeMs);
    if (linkIsUp)
        raise(out, Kind::UnitSilent, now, QStringLiteral("unit silent: a question went unanswered"));
    return out;
}

void Evaluator::pollingResumed(qint64 timeMs)
{
    now = qMax(now, timeMs);
    askingSinceMs = now;
    // A pause that outlasted the silence limit is a gap in the readings like a silence.
    if (!readingIsLive(now))
        outsideSinceMs = -1;
}

bool Evaluator::anyActive() const
{
    return active[0] || active[1] || active[2] || active[3];
}

QStringList Evaluator::activeTexts() const
{
    QStringList texts;
    for (const Kind kind : {Kind::LinkLost, Kind::UnitSilent, Kind::OutOfLock, Kind::UnitStatus}) {
        if (active[int(kind)])
            texts.append(activeText[int(kind)]);
    }
    return texts;
}

Severity Evaluator::worst() const
{
    Severity worst = Severity::Ok;
    for (const Kind kind : {Kind::OutOfLock, Kind::UnitStatus, Kind::UnitSilent, Kind::LinkLost}) {
        if (active[int(kind)] && severity(kind) > worst)
            worst = severity(kind);
    }
    return worst;
}

void Evaluator::raise(QVector<Transition> &out, Kind kind, qint64 timeMs, const QString &text)
{
    // The text follows the latest news while the alarm is on, but only the change from off to on
    // makes a transition: status 1 and then status 2 report once, and activeTexts() shows the 2.
    activeText[int(kind)] = text;
    if (active[int(kind)])
        return;
    active[int(kind)] = true;
    out.append({kind, true, timeMs, text});
}

void Evaluator::clear(QVector<Transition> &out, Kind kind, qint64 timeMs, const QString &text)
{
    if (!active[int(kind)])
        return;
    active[int(kind)] = false;
    activeText[int(kind)].clear();
    out.append({kind, false, timeMs, text});
}

QString Evaluator::lockText(const char *what) const
{
    return QStringLiteral("%1: optical %2, set point %3")
        .arg(QLatin1String(what), volts(opticalV), volts(setPointV));
}

QString Evaluator::outOfLockText(qint64 timeMs) const
{
    return lockText("out of lock") + QStringLiteral(" (more than %1 off for %2)")
                                         .arg(volts(limits.bandV), seconds(timeMs - outsideSinceMs));
}

bool Evaluator::readingIsLive(qint64 timeMs) const
{
    // With the default limit a reading 999 ms old is live and one 1000 ms old is not; a limit of 0
    // turns the age test off.
    return readingKnown && linkIsUp && !active[int(Kind::UnitSilent)] &&
           !(limits.silentMs > 0 && timeMs - lastReadingMs >= limits.silentMs);
}

void Evaluator::checkLock(QVector<Transition> &out, qint64 timeMs)
{
    if (!settingsKnown)
        return;
    if (!closedLoop) {
        outsideSinceMs = -1;
        clear(out, Kind::OutOfLock, timeMs, QStringLiteral("out of lock ended: the loop is open"));
        return;
    }
    // Where the level is now, only a live reading tells; an alarm already on stays until one clears it.
    if (!readingIsLive(timeMs))
        return;
    const double deviation = microvolts(std::fabs(opticalV - setPointV));
    if (active[int(Kind::OutOfLock)]) {
        if (deviation < microvolts(limits.bandV - limits.hysteresisV)) {
            outsideSinceMs = -1;
            clear(out, Kind::OutOfLock, timeMs, lockText("back in lock"));
        } else {
            activeText[int(Kind::OutOfLock)] = outOfLockText(timeMs);
        }
        return;
    }
    if (!(deviation > microvolts(limits.bandV))) {
        outsideSinceMs = -1;
        return;
    }
    if (outsideSinceMs < 0)
        outsideSinceMs = timeMs;
    if (timeMs - outsideSinceMs >= limits.delayMs)
        raise(out, Kind::OutOfLock, timeMs, outOfLockText(timeMs));
}

void Evaluator::checkSilence(QVector<Transition> &out, qint64 timeMs)
{
    if (!linkIsUp || active[int(Kind::UnitSilent)] || limits.silentMs <= 0)
        return;
    // The later time counts: with the last reading at 3000, polling resumed at 9000 and a limit of
    // 1000, silence begins at 10000, not at 4000.
    const qint64 since = qMax(lastReadingMs, askingSinceMs);
    if (timeMs - since >= limits.silentMs)
        raise(out, Kind::UnitSilent, timeMs,
              QStringLiteral("unit silent: no reading for %1").arg(seconds(timeMs - since)));
}

} // namespace Alarms
