// The Qt thread beside the thread that asks it, as the Tango device server runs them: a function run there
// in time reports that it ran; one the thread does not come to in time is given up and never runs later.
#include "tango/qtthread.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>

using TangoServer::QtThread;

class TestQtThread : public QObject
{
    Q_OBJECT

    std::unique_ptr<QtThread> qt;
    QObject *context = nullptr; // lives in the Qt thread

private slots:
    void initTestCase()
    {
        qt = std::make_unique<QtThread>();
        qt->call([this] { context = new QObject; });
    }

    void cleanupTestCase()
    {
        qt->call([this] { delete context; });
        qt.reset();
    }

    void aFunctionRunInTimeSaysSo()
    {
        QThread *ranIn = nullptr;
        const auto noteThread = [&ranIn] { ranIn = QThread::currentThread(); };
        QVERIFY(QtThread::runWithin(context, noteThread, 10000));
        QCOMPARE(ranIn, context->thread());
        QVERIFY(ranIn != QThread::currentThread());
    }

    // A setting that ran after its write was refused would reach the unit although the client heard it did
    // not.
    void aFunctionNotRunInTimeIsGivenUp()
    {
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        QtThread::post(context, [released] { released.wait(); });
        std::atomic<bool> ran{false};
        const auto run = [&ran] { ran = true; };
        QVERIFY(!QtThread::runWithin(context, run, 50));
        release.set_value();
        qt->call([] {}); // returns once everything queued before it has had its turn
        QVERIFY(!ran);
    }
};

QTEST_APPLESS_MAIN(TestQtThread)
#include "tst_qtthread.moc"
