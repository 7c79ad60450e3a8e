#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as an event: both are blocked in every thread and read from a signalfd that the event
// loop watches, so the hub stops between two events, never inside one.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Blocks the two signals (and ignores SIGPIPE, which a client that vanishes mid-write would raise). Call
    // it before any thread starts, so that every thread inherits the blocked set.
    static void block();

    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    bool watch(QString *error);

signals:
    void received(int signal);

private:
    void readSignal();

    int descriptor = -1;
    QSocketNotifier *notifier = nullptr;
};
