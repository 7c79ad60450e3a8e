#include "tango/qtthread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace TangoServer
{

QtThread::QtThread()
{
    std::promise<QObject *> started;
    std::future<QObject *> contextMade = started.get_future();
    thread = std::thread([this, &started] {
        // Static, as QCoreApplication keeps references to both for its whole life.
        static int argc = 1;
        static char name[] = "lumatrol-tango";
        static char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QObject threadContext;
        started.set_value(&threadContext);
        app.exec();
    });
    context = contextMade.get();
}

QtThread::~QtThread()
{
    QMetaObject::invokeMethod(context, &QCoreApplication::quit, Qt::QueuedConnection);
    thread.join();
}

void QtThread::call(const std::function<void()> &function)
{
    QMetaObject::invokeMethod(context, function, Qt::BlockingQueuedConnection);
}

void QtThread::post(QObject *context, std::function<void()> function)
{
    QMetaObject::invokeMethod(context, std::move(function), Qt::QueuedConnection);
}

bool QtThread::runWithin(QObject *context, std::function<void()> function, int timeoutMs)
{
    // Shared, so that a function given up may still be queued when its caller has gone.
    struct Errand {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        bool givenUp = false;
    };
    const auto errand = std::make_shared<Errand>();
    post(context, [errand, function = std::move(function)] {
        // Under the lock, so that the caller either sees it done or gives it up before it starts.
        std::lock_guard<std::mutex> lock(errand->mutex);
        if (errand->givenUp)
            return;
        function();
        errand->done = true;
        errand->ran.notify_all();
    });
    std::unique_lock<std::mutex> lock(errand->mutex);
    // A function already running holds the mutex, so when the time runs out meanwhile, this wait
    // goes on until it ends and done is true.
    if (!errand->ran.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return errand->done; }))
        errand->givenUp = true;
    return errand->done;
}

} // namespace TangoServer
