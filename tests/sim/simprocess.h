#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real lumatrol-sim binary, listening on one loopback address and logging to a file of its own.
class SimProcess
{
public:
    explicit SimProcess(const QString &address);
    ~SimProcess();

    // Starts and waits until the simulator says it is listening.
    bool start(const QStringList &arguments = {});
    // SIGTERM, then the exit status (-1 if it did not stop or crashed).
    int stop();
    // Runs to completion for arguments that make it exit by itself.
    int runToExit(const QStringList &arguments);

    QString address() const { return hostAddress; }
    QString stderrText() const { return QString::fromUtf8(errors); }
    QString log() const;
    QStringList logLines(const QString &containing) const;
    // The command lines it received (the text after "RX "), from the from-th on.
    QStringList received(int from = 0) const;
    // TCP clients it has taken and not yet seen go. Once a client process has exited and this is 0, nothing
    // more from it can reach the log.
    int clientsConnected() const;
    QString path(const QString &name) const { return dir.filePath(name); }
    qint64 pid() const { return process.processId(); }

    static QString binary();

private:
    QString hostAddress;
    QTemporaryDir dir;
    QProcess process;
    QByteArray errors;
};
