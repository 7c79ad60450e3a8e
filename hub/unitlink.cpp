/*
 * Keeps the link going with a single-shot timer: a failed attempt or the loss of a live link arms
 * it, and its expiry starts the next attempt. Subclasses open the device and report each outcome
 * here. Writes, received data and drain reports pass only while linkUp is set.
 */
#include "hub/unitlink.h"

#include "hub/hublog.h"

#include <QIODevice>

UnitLink::UnitLink(QObject *parent) : QObject(parent)
{
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &UnitLink::attempt);
}

void UnitLink::start()
{
    attempt();
}

void UnitLink::write(const QByteArray &bytes)
{
    if (!linkUp)
        return;
    device()->write(bytes);
    flushDevice();
}

qint64 UnitLink::unsentBytes() const
{
    return linkUp ? device()->bytesToWrite() : 0;
}

void UnitLink::attemptSucceeded()
{
    linkUp = true;
    heardSinceUp = false;
    // Forgotten on success, so the same failure is logged again in the next outage.
    lastFailure.clear();
    HubLog::write(QStringLiteral("unit up %1").arg(name()));
    emit up();
}

void UnitLink::attemptFailed(const QString &reason)
{
    // Comes first because it sets pendingDelayMs, which the log line prints.
    retryLater();
    // An absent unit fails the same way every time: say so once, not every ten seconds.
    if (reason != lastFailure)
        HubLog::write(QStringLiteral("unit not reachable %1: %2; next attempt in %3 s")
                          .arg(name(), reason)
                          .arg(pendingDelayMs / 1000.0));
    lastFailure = reason;
}

void UnitLink::lost(const QString &reason)
{
    linkUp = false;
    retryLater();
    // Dividing by 1000.0 keeps fractions: 500 ms reads 0.5 s, not 0.
    HubLog::write(QStringLiteral("unit down %1: %2; next attempt in %3 s")
                      .arg(name(), reason)
                      .arg(pendingDelayMs / 1000.0));
    emit down();
}

void UnitLink::retryLater()
{
    pendingDelayMs = backoff.nextDelayMs();
    retryTimer.start(pendingDelayMs);
}

void UnitLink::readDevice()
{
    // Read even while down, so leftover bytes are discarded.
    const QByteArray bytes = device()->readAll();
    if (!linkUp || bytes.isEmpty())
        return;
    if (!heardSinceUp) {
        heardSinceUp = true;
        backoff.reset();
    }
    emit received(bytes);
}

void UnitLink::reportDrained()
{
    if (linkUp)
        emit drained();
}
