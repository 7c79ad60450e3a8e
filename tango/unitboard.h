#pragma once

#include "tango/snapshot.h"

#include <condition_variable>
#include <mutex>

namespace TangoServer
{

// Where the unit's side (the Qt thread) leaves the latest snapshot for the Tango side (request threads and
// the event pusher). Both only copy a snapshot under the mutex, so neither waits long for the other.
class UnitBoard
{
public:
    // Wakes a waiting reader at once only while the board is watched; otherwise the reader finds the latest
    // snapshot when its own wait ends. Waking a thread costs the unit's side system calls on every reading,
    // for nothing while no client takes the device's events.
    void publish(const UnitSnapshot &snapshot);
    // Whether someone takes every snapshot as it comes (subscribers to the device's events), or may.
    void setWatched(bool watched);
    UnitSnapshot latest() const;
    // Waits for a snapshot newer than the one numbered `seen`, for at most timeoutMs or until wake(); true
    // and the snapshot when one came.
    bool waitForNewer(quint64 seen, UnitSnapshot *snapshot, int timeoutMs);
    // Ends every wait at once, for a reader that is stopping.
    void wake();

private:
    mutable std::mutex mutex;
    std::condition_variable published;
    UnitSnapshot current;
    quint64 wakeUps = 0;
    bool watched = true;
};

} // namespace TangoServer
