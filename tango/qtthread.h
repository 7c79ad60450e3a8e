#pragma once

#include <QObject>

#include <functional>
#include <thread>

namespace TangoServer
{

// Qt's event loop in a thread of its own, beside Tango's. Tango runs its ORB and its request threads itself
// and blocks the main thread in server_run(); the units' links, timers and frames live here instead, where
// nothing waits on Tango. The two sides meet only through UnitBoard (a snapshot copied under a mutex) and
// through functions queued into this thread, so a slow Tango client never holds a reading up and a silent
// unit never holds a Tango request up.
class QtThread
{
public:
    // Starts the thread and its QCoreApplication; returns once the loop runs.
    QtThread();
    // Quits the loop and joins the thread; everything made in it must be gone by then.
    ~QtThread();

    QtThread(const QtThread &) = delete;
    QtThread &operator=(const QtThread &) = delete;

    // Runs the function in the Qt thread and returns when it has run. For a caller in another thread only.
    void call(const std::function<void()> &function);
    // Queues the function to run in the Qt thread in the context of the object (nothing runs once the object
    // is gone), and returns at once.
    static void post(QObject *context, std::function<void()> function);
    // Queues the function as post() does and waits at most timeoutMs for it to have run. False when it had
    // not started by then (the Qt thread busy, or the object gone): it is given up and never runs later. For
    // a caller in another thread only.
    static bool runWithin(QObject *context, std::function<void()> function, int timeoutMs);

private:
    void run();

    std::thread thread;
    QObject *context = nullptr; // lives in the Qt thread, for call()
};

} // namespace TangoServer
