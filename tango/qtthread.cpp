#include "tango/qtthread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <future>

namespace TangoServer
{

QtThread::QtThread()
{
    std::promise<QObject *> started;
    std::future<QObject *> contextMade = started.get_future();
    thread = std::thread([this, &started] {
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
    QMetaObject::invokeMethod(
        context, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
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

} // namespace TangoServer
