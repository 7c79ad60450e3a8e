#pragma once

#include <QObject>

class QSocketNotifier;

namespace Console
{

// Turns SIGINT, SIGTERM and SIGHUP into signals of the event loop, so a program stops (or reopens its files)
// between two events, never in the middle of writing a record. The handler only writes the signal's number
// to a socket pair. It is installed without SA_RESTART, so a signal also ends a wait in a system call
// (EINTR): a program writing to a reader that does not read still hears it.
//
// SIGHUP is delivered on its own: a daemon takes it as the call to reopen its files after log rotation, a
// program in a terminal as the end of its session, which ends it as SIGTERM does.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be installed.
    bool isWatching() const { return notifier != nullptr; }

signals:
    // SIGINT or SIGTERM.
    void stopRequested(int signalNumber);
    void hangUp();

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
};

} // namespace Console
