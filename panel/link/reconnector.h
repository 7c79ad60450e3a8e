#pragma once

#include "unitlink/backoff.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace Panel
{

// Brings back a link the operator opened once it is lost: the attempts follow after the waits the hub uses
// (UnitLink::ReconnectBackoff: 0.5 s doubling to 10 s, back to 0.5 s once the unit has answered). It knows
// nothing of links; whoever holds it makes the attempt when attemptDue() is emitted and says how it went.
// The operator ending the link ends the attempts, and so does turning it off.
class Reconnector : public QObject
{
    Q_OBJECT

public:
    // Starts the wait for the next attempt; a test gives its own and calls wakeUp() itself.
    using WaitStarter = std::function<void(int delayMs)>;

    explicit Reconnector(QObject *parent = nullptr);
    void setWaitStarter(WaitStarter starter);

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }

    // The link is in the operator's hands: opened by the operator, or ended by the operator.
    void linkOpened() { wanted = true; }
    void linkEnded();
    // The link came back; the next loss starts the attempts again.
    void linkUp() { waiting = false; }
    // The unit has answered on the link: the next loss waits the shortest time again.
    void unitAnswered() { backoff.reset(); }
    // The link was lost, or an attempt failed: the next attempt is due after the wait reported.
    void linkLost();
    bool isWaiting() const { return waiting; }

    // The wait has passed.
    void wakeUp();

signals:
    void waitStarted(int delayMs);
    void attemptDue();

private:
    UnitLink::ReconnectBackoff backoff;
    QTimer timer;
    WaitStarter startWait;
    bool enabled = true;
    bool wanted = false;
    bool waiting = false;
};

} // namespace Panel
