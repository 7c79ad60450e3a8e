/*
 * Moves an in-memory link through its states synchronously, so each signal is emitted before the
 * call returns.
 */
#include "unitlink/memorylink.h"

namespace UnitLink
{

void MemoryLink::open()
{
    if (state() != State::Closed)
        abort();
    ++openCount;
    if (nextOpenFails) {
        // Cleared before the report, so a planned failure counts once, even if a slot reopens the
        // link at once.
        const auto [failure, reason] = *std::exchange(nextOpenFails, std::nullopt);
        reportOpenFailed(failure, reason);
        return;
    }
    reportUp();
}

void MemoryLink::close(int)
{
    abort();
}

void MemoryLink::abort()
{
    if (state() == State::Up || state() == State::Closing)
        reportDown(QString());
    setState(State::Closed);
}

void MemoryLink::lose(const QString &reason)
{
    if (isUp())
        reportDown(reason);
}

} // namespace UnitLink
