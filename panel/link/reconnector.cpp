#include "panel/link/reconnector.h"

namespace Panel
{

Reconnector::Reconnector(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &Reconnector::wakeUp);
    startWait = [this](int delayMs) { timer.start(delayMs); };
}

void Reconnector::setWaitStarter(WaitStarter starter)
{
    startWait = std::move(starter);
}

void Reconnector::setEnabled(bool on)
{
    enabled = on;
    if (!on) {
        waiting = false;
        timer.stop();
    }
}

void Reconnector::linkEnded()
{
    wanted = false;
    waiting = false;
    timer.stop();
    backoff.reset();
}

void Reconnector::linkLost()
{
    if (!enabled || !wanted)
        return;
    waiting = true;
    const int delayMs = backoff.nextDelayMs();
    startWait(delayMs);
    emit waitStarted(delayMs);
}

// A wait that was called off (the operator ended the link, or turned the attempts off) makes no attempt.
void Reconnector::wakeUp()
{
    if (waiting && enabled && wanted)
        emit attemptDue();
}

} // namespace Panel
