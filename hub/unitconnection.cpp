#include "hub/unitconnection.h"

#include "hub/hublog.h"
#include "unitlink/link.h"

namespace Hub
{

UnitConnection::UnitConnection(UnitLink::Link *link, QObject *parent) : QObject(parent), link(link)
{
    link->setParent(this);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &UnitConnection::attempt);
    connect(link, &UnitLink::Link::up, this, &UnitConnection::linkUp);
    connect(link, &UnitLink::Link::openFailed, this,
            [this](UnitLink::Failure, const QString &reason) { openFailed(reason); });
    connect(link, &UnitLink::Link::down, this, &UnitConnection::linkDown);
    connect(link, &UnitLink::Link::received, this, &UnitConnection::bytesArrived);
    connect(link, &UnitLink::Link::allWritten, this, &UnitConnection::drained);
}

void UnitConnection::start()
{
    attempt();
}

void UnitConnection::attempt()
{
    link->open();
}

bool UnitConnection::isUp() const
{
    return link->isUp();
}

QString UnitConnection::name() const
{
    return link->name();
}

void UnitConnection::write(const QByteArray &bytes)
{
    link->write(bytes);
}

qint64 UnitConnection::unsentBytes() const
{
    return link->isUp() ? link->unsentBytes() : 0;
}

void UnitConnection::linkUp()
{
    heardSinceUp = false;
    lastFailure.clear();
    Log::write(QStringLiteral("unit up %1").arg(name()));
    emit up();
}

void UnitConnection::openFailed(const QString &reason)
{
    retryLater();
    // An absent unit fails the same way every time: say so once, not every ten seconds.
    if (reason != lastFailure)
        Log::write(QStringLiteral("unit not reachable %1: %2; next attempt in %3 s")
                       .arg(name(), reason)
                       .arg(pendingDelayMs / 1000.0));
    lastFailure = reason;
}

void UnitConnection::linkDown(const QString &reason)
{
    retryLater();
    Log::write(QStringLiteral("unit down %1: %2; next attempt in %3 s")
                   .arg(name(), reason.isEmpty() ? QStringLiteral("closed") : reason)
                   .arg(pendingDelayMs / 1000.0));
    emit down(reason.isEmpty() ? QStringLiteral("closed") : reason);
}

void UnitConnection::retryLater()
{
    pendingDelayMs = backoff.nextDelayMs();
    retryTimer.start(pendingDelayMs);
}

void UnitConnection::bytesArrived(const QByteArray &bytes)
{
    if (!heardSinceUp) {
        heardSinceUp = true;
        backoff.reset();
    }
    emit received(bytes);
}

} // namespace Hub
