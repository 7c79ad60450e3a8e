#pragma once

#include <QObject>

class QSocketNotifier;

namespace Console
{

// A write past the file size limit (ulimit -f) is a write that fails, reported as such, rather than the end
// of the program. Call once, first thing in main().
void survivingFileSizeLimit();

// Turns SIGINT, SIGTERM and SIGHUP into signals of the event loop, so a program stops (or reopens its files)
// between two events, never in the middle of writing a record. The handler only writes the signal's number
// to a socket pair. It is installed without SA_RESTART, so a signal also ends a wait in a system call
// (EINTR): a program writing to a reader that does not read still hears it.
//
// On Windows the console's control events stand for the signals: Ctrl+C and Ctrl+Break for SIGINT, closing
// the console or shutting down for SIGTERM.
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
    bool isWatching() const { return watching; }

signals:
    // SIGINT or SIGTERM.
    void stopRequested(int signalNumber);
    // SIGHUP (never on Windows).
    void hangUp(int signalNumber);

private:
    QSocketNotifier *notifier = nullptr;
    bool watching = false;
};

} // namespace Console
