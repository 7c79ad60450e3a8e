/*
 * Runs the poll timer and counts the polls sent since the last measurement; that count alone
 * decides when the readouts turn stale and when they are live again.
 */
#include "panel/telemetry/poller.h"

#include "protocol/unit.h"

namespace Panel
{

Poller::Poller(QObject *parent) : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &Poller::pollDue);
}

void Poller::start()
{
    timer.start(Lumatrol::pollIntervalMs);
}

void Poller::pollSent(bool reachedALink)
{
    if (!reachedALink)
        return;
    // Compared for equality, so the signal goes out once, on the tenth poll, and not again on the
    // eleventh.
    if (++unansweredPolls != silentAfterPolls)
        return;
    emit readoutsStale(true);
    emit logLine(QStringLiteral("Unit silent"));
}

void Poller::measArrived()
{
    // Asked before the count is cleared, or the recovery would go unnoticed.
    const bool wasSilent = unitSilent();
    unansweredPolls = 0;
    if (!wasSilent)
        return;
    emit readoutsStale(false);
    emit logLine(QStringLiteral("Unit answers again"));
}

} // namespace Panel
