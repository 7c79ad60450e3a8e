/*
 * Logs the comings and goings of the link to the unit, leaving out a failure that repeats the one
 * before.
 */
#include "hub/unitconnection.h"

#include "hub/hublog.h"

namespace Hub
{

UnitConnection::UnitConnection(UnitLink::Link *link, QObject *parent) : KeptLink(link, parent)
{
    connect(this, &KeptLink::up, this, [this] {
        // Forgotten once the unit is up, so the same failure is logged afresh after the next loss.
        lastFailure.clear();
        Log::write(QStringLiteral("unit up %1").arg(name()));
    });
    connect(this, &KeptLink::unreachable, this, &UnitConnection::logUnreachable);
    connect(this, &KeptLink::down, this, [this](const QString &reason, int nextAttemptMs) {
        Log::write(QStringLiteral("unit down %1: %2; next attempt in %3 s")
                       .arg(name(), reason.isEmpty() ? QStringLiteral("closed") : reason)
                       .arg(nextAttemptMs / 1000.0));
    });
}

void UnitConnection::logUnreachable(const QString &reason, int nextAttemptMs)
{
    // An absent unit fails the same way every time: say so once, not every ten seconds.
    if (reason != lastFailure)
        Log::write(QStringLiteral("unit not reachable %1: %2; next attempt in %3 s")
                       .arg(name(), reason)
                       .arg(nextAttemptMs / 1000.0));
    // Only the latest reason is kept: failures A, A, B, A give three lines, for A, B and A.
    lastFailure = reason;
}

} // namespace Hub
