/*
 * Turns each failed attempt and each loss of the link into a timed new attempt: the link's signal
 * reaches openFailed() or linkDown(), retryLater() arms the single-shot timer, and its timeout
 * runs attempt() again. The first bytes after a connection, not the connection itself, reset the
 * wait.
 */
#include "unitlink/keptlink.h"

#include "unitlink/link.h"

namespace UnitLink
{

KeptLink::KeptLink(Link *link, QObject *parent) : QObject(parent), link(link)
{
    link->setParent(this);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &KeptLink::attempt);
    connect(link, &Link::up, this, &KeptLink::linkUp);
    connect(link, &Link::openFailed, this, [this](Failure, const QString &reason) { openFailed(reason); });
    connect(link, &Link::down, this, &KeptLink::linkDown);
    connect(link, &Link::received, this, &KeptLink::bytesArrived);
    connect(link, &Link::allWritten, this, &KeptLink::drained);
}

void KeptLink::start()
{
    attempt();
}

void KeptLink::attempt()
{
    link->open();
}

bool KeptLink::isUp() const
{
    return link->isUp();
}

QString KeptLink::name() const
{
    return link->name();
}

void KeptLink::write(const QByteArray &bytes)
{
    link->write(bytes);
}

qint64 KeptLink::unsentBytes() const
{
    return link->isUp() ? link->unsentBytes() : 0;
}

void KeptLink::linkUp()
{
    heardSinceUp = false;
    emit up();
}

void KeptLink::openFailed(const QString &reason)
{
    emit unreachable(reason, retryLater());
}

void KeptLink::linkDown(const QString &reason)
{
    emit down(reason, retryLater());
}

// Attempts that bring no bytes wait 500, 1000, 2000, 4000, 8000, then 10000 ms. The timer is
// already running when the caller emits its signal with this delay.
int KeptLink::retryLater()
{
    const int delayMs = backoff.nextDelayMs();
    retryTimer.start(delayMs);
    return delayMs;
}

void KeptLink::bytesArrived(const QByteArray &bytes)
{
    if (!heardSinceUp) {
        heardSinceUp = true;
        backoff.reset();
    }
    emit received(bytes);
}

} // namespace UnitLink
