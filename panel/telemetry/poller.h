#pragma once

#include <QObject>
#include <QTimer>

namespace Panel
{

// The measurement poll: while a link is up a "Meas" every 100 ms, paused while the operator holds a slider.
// It also keeps count of the polls the unit leaves unanswered: after about a second of them the readouts are
// no longer live, and the first answer after that makes them live again.
class Poller : public QObject
{
    Q_OBJECT

public:
    // About a second of polls.
    static constexpr int silentAfterPolls = 10;

    explicit Poller(QObject *parent = nullptr);

    // Every start restarts the interval, so the next poll comes one interval after the call.
    void start();
    void stop() { timer.stop(); }
    bool isActive() const { return timer.isActive(); }
    QTimer *pollTimer() { return &timer; }

    // A poll went out; one that reached no link cannot go unanswered.
    void pollSent(bool reachedALink);
    void measArrived();
    bool unitSilent() const { return unansweredPolls >= silentAfterPolls; }

signals:
    void pollDue();
    // The readouts show old values (true) or live ones again (false).
    void readoutsStale(bool stale);
    void logLine(const QString &line);

private:
    QTimer timer;
    int unansweredPolls = 0;
};

} // namespace Panel
