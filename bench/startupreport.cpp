// Linked into every start-up process of the benchmark beside an unchanged main(): once the first window has
// painted, prints "shown <CLOCK_MONOTONIC ns> <process CPU ns> <VmHWM KiB> <ports listed>" and quits. The
// runner compares the clock with the moment it started the process; "ports listed" is the number of entries
// in the panel's port list, or -1 in a window without one.
#include "bench/benchutil.h"

#include <QComboBox>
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
        if (window || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow())
            return false;
        window = widget;
        // The children paint into the same backing store right after the window itself, and the backing store
        // is flushed after that: report once that whole pass is over.
        QTimer::singleShot(0, this, [this] { report(); });
        return false;
    }

private:
    void report()
    {
        const qint64 now = Bench::monotonicNs();
        const qint64 cpu = Bench::processCpuNs();
        const auto *ports = window->findChild<QComboBox *>(QStringLiteral("serialPortInfoListBox"));
        std::printf("shown %lld %lld %lld %d\n", static_cast<long long>(now), static_cast<long long>(cpu),
                    static_cast<long long>(Bench::peakRssKiB()), ports ? ports->count() : -1);
        std::fflush(stdout);
        QCoreApplication::quit();
    }

    QWidget *window = nullptr;
};

void reportFirstPaint()
{
    qApp->installEventFilter(new FirstPaint(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(reportFirstPaint)
