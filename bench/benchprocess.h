#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A program under measurement as a process of its own (the hub, the Tango server, a bare server), and the CPU
// time the scheduler charged it.
namespace Bench
{

class ServerProcess
{
public:
    ~ServerProcess();

    // Starts the program and waits until its stderr says readyText; its log is read and dropped after that.
    bool start(const QString &program, const QStringList &arguments, const QByteArray &readyText);
    qint64 pid() const { return process.processId(); }

private:
    QProcess process;
};

// CPU time of a process's main thread, in nanoseconds (/proc/PID/schedstat): all of a one-thread server's.
qint64 cpuNsOf(qint64 pid);
// CPU time of every thread a process has now, in nanoseconds (/proc/PID/task/*/schedstat).
qint64 cpuNsOfAllThreads(qint64 pid);
// The times every thread a process has now was put on a CPU: its wake-ups, each of which costs a switch.
qint64 wakeUpsOfAllThreads(qint64 pid);

} // namespace Bench
