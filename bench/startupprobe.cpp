#include "startupprobe.h"

#include "benchutil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace
{

class FirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            // The children paint into the same backing store right after the window itself; report once that
            // whole pass is over.
            QTimer::singleShot(0, [] {
                std::printf("shown %lld %lld\n", static_cast<long long>(Bench::monotonicNs()),
                            static_cast<long long>(Bench::peakRssKiB()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen = false;
};

} // namespace

void reportWhenShown(QWidget *window)
{
    window->installEventFilter(new FirstPaint(window));
}
