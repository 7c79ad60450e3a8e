#include "tango/unitboard.h"

#include <chrono>

namespace TangoServer
{

void UnitBoard::publish(const UnitSnapshot &snapshot)
{
    bool wakeReaders = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const quint64 sequence = current.sequence + 1;
        current = snapshot;
        current.sequence = sequence;
        wakeReaders = watched;
    }
    if (wakeReaders)
        published.notify_all();
}

void UnitBoard::setWatched(bool isWatched)
{
    std::lock_guard<std::mutex> lock(mutex);
    watched = isWatched;
}

UnitSnapshot UnitBoard::latest() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

bool UnitBoard::waitForNewer(quint64 seen, UnitSnapshot *snapshot, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A wake() that came before this point does not end the wait: the count has to change after
    // it.
    const quint64 wakeUpsBefore = wakeUps;
    published.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return current.sequence != seen || wakeUps != wakeUpsBefore; });
    if (current.sequence == seen)
        return false;
    *snapshot = current;
    return true;
}

void UnitBoard::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakeUps;
    }
    published.notify_all();
}

} // namespace TangoServer
