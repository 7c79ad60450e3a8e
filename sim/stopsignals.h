#pragma once

#include <QObject>

class QSocketNotifier;

namespace Sim
{

// Turns SIGINT and SIGTERM into a clean quit of the event loop, so destructors tidy up; SIGUSR1 and SIGUSR2
// into losing and regaining the lock, so a test or a demo can show an alarm for real.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    bool install(QString *error);

signals:
    void stopRequested(int signal);
    void lockRequested(bool lost);

private:
    static void handle(int signal);
    void deliver();

    static int pipeEnds[2];
    QSocketNotifier *notifier = nullptr;
};

} // namespace Sim
