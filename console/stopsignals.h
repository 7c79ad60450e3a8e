#pragma once

#include <QObject>

class QSocketNotifier;

namespace Console
{

// Turns SIGINT and SIGTERM into a signal of the event loop, so a program stops between two events, never in
// the middle of writing a record. The handler only writes the signal's number to a socket pair.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be installed.
    bool isWatching() const { return notifier != nullptr; }

signals:
    void stopRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
};

} // namespace Console
