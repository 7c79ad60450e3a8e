/*
 * Ties the link's state to its signals, and lets bytes through only in the states that allow them.
 */
#include "unitlink/link.h"

namespace UnitLink
{

void Link::write(const QByteArray &bytes)
{
    if (isUp() && !bytes.isEmpty())
        writeBytes(bytes);
}

void Link::reportUp()
{
    // Set before the signal, so a slot can already write().
    currentState = State::Up;
    emit up();
}

void Link::reportOpenFailed(Failure failure, const QString &reason)
{
    currentState = State::Closed;
    emit openFailed(failure, reason);
}

void Link::reportDown(const QString &reason)
{
    currentState = State::Closed;
    emit down(reason);
}

void Link::reportReceived(const QByteArray &bytes)
{
    // Bytes that still arrive while the link is closing are delivered too.
    if (!bytes.isEmpty() && (currentState == State::Up || currentState == State::Closing))
        emit received(bytes);
}

void Link::reportWritten(qint64 stillUnsent)
{
    if (stillUnsent == 0 && currentState == State::Up)
        emit allWritten();
}

} // namespace UnitLink
