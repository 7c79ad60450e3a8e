#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real lumatrolctl binary, run as a script would run it. The waits keep the event loop turning, so a fake
// unit in the test's own process goes on answering.
class CtlProcess
{
public:
    CtlProcess();
    ~CtlProcess();

    // Before start: standard output goes to this file; lumatrolctl runs under a file size limit (KiB).
    void setOutputFile(const QString &path) { process.setStandardOutputFile(path); }
    void setFileSizeLimit(int kib) { fileSizeLimitKib = kib; }
    void start(const QStringList &arguments);
    // False when it did not end within timeoutMs (it is then killed).
    bool waitForFinished(int timeoutMs = 20000);
    void sendSignal(int signalNumber);

    int exitCode() const; // -1 when it crashed or did not end
    QString out() const { return QString::fromUtf8(stdoutBytes); }
    QString err() const { return QString::fromUtf8(stderrBytes); }
    // What it has printed so far.
    QByteArray outSoFar();

    static QString binary();

private:
    QProcess process;
    QByteArray stdoutBytes;
    QByteArray stderrBytes;
    int fileSizeLimitKib = 0;
};

// Runs lumatrolctl to its end.
struct CtlResult {
    int exitCode;
    QString out;
    QString err;
};
CtlResult runCtl(const QStringList &arguments, int timeoutMs = 20000);
