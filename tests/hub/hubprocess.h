#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The real lumatrol-hub binary, serving clients on port 2101 of one loopback address. Its log is collected
// while the test's event loop runs, so the test can wait for a line without blocking anything else.
class HubProcess : public QObject
{
    Q_OBJECT

public:
    explicit HubProcess(const QString &listenAddress);
    ~HubProcess() override;

    // Starts the hub with the arguments and --listen ADDRESS, and waits until it listens and, unless told
    // otherwise, until its unit link is up.
    bool start(const QStringList &arguments, bool waitForUnit = true);
    // Before start: the hub runs under a file size limit (KiB).
    void setFileSizeLimit(int kib) { fileSizeLimitKib = kib; }
    // Sends the hub a signal without waiting for anything.
    void sendSignal(int signalNumber);
    // SIGTERM, then the exit status (-1 if it did not stop or crashed).
    int stop();
    bool isRunning() const { return process.state() == QProcess::Running; }

    QString address() const { return listenAddress; }
    qint64 pid() const { return process.processId(); }
    QString log() const { return QString::fromUtf8(logBytes); }
    QStringList logLines(const QString &containing) const;
    // Waits until at least count log lines contain the text.
    bool waitForLog(const QString &text, int count = 1, int timeoutMs = 10000);

    static QString binary();

private:
    QString listenAddress;
    QProcess process;
    QByteArray logBytes;
    int fileSizeLimitKib = 0;
};
