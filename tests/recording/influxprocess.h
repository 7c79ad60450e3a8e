#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Debian's real influxd (InfluxDB 1.x) on one loopback address, with its own config, data directory and free
// ports, so it never meets a database the machine already runs. Stopped, it keeps its data and can be started
// again on the same ports.
class InfluxProcess
{
public:
    explicit InfluxProcess(const QString &loopbackAddress);
    ~InfluxProcess();

    static bool available(); // influxd is installed

    // Starts and waits until /ping answers.
    bool start();
    // SIGTERM and wait; true when it stopped cleanly.
    bool stop();
    bool isRunning() const { return process.state() != QProcess::NotRunning; }

    bool createDatabase(const QString &name);
    // The rows of a query's first series (each a JSON array in the order of the series' columns), times in
    // milliseconds. Empty when the query finds nothing or fails.
    QJsonArray query(const QString &database, const QString &statement, QStringList *columns = nullptr);
    // Sends line protocol as it is, with times in nanoseconds; the HTTP status, 0 when no answer.
    int writeLines(const QString &database, const QByteArray &lines);

    QUrl baseUrl() const;
    QUrl writeUrl(const QString &database) const;
    QString logText() const;

private:
    QString address;
    quint16 httpPort = 0;
    quint16 rpcPort = 0;
    QTemporaryDir dir;
    QProcess process;
};
