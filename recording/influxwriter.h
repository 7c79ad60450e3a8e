#pragma once

#include "recording/reading.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

// Sends readings to an InfluxDB 1.x write endpoint (http://HOST:8086/write?db=NAME) as line protocol, in
// batches, one request at a time. It never waits: add() only queues. While the database is away the points
// stay queued and the batch is tried again later, each wait longer than the last up to a limit; beyond a
// bounded queue the oldest points are given up and counted. What the database rejects as malformed is given
// up and counted too, since sending it again would not help.
namespace Recording
{

class InfluxWriter : public QObject
{
    Q_OBJECT

public:
    struct Pacing {
        int batchPoints = 1000;       // a batch goes out once this many points wait,
        int batchDelayMs = 1000;      // or this long after the first of them was queued
        int maxQueuedPoints = 100000; // kept while the database is away: 2.8 hours at 10 Hz, about 20 MB
        int requestTimeoutMs = 10000; // a request taking longer counts as failed
        int firstRetryMs = 1000;      // wait after a failure, doubled after each further one,
        int longestRetryMs = 30000;   // up to this
    };

    // True for an http or https URL with a host, a path ending in /write and a db query item; otherwise false
    // with the problem described. The URL's own precision item is replaced: points carry nanoseconds.
    static bool isWriteUrl(const QUrl &url, QString *problem);

    explicit InfluxWriter(const QUrl &writeUrl, QObject *parent = nullptr);
    InfluxWriter(const QUrl &writeUrl, const Pacing &pacing, QObject *parent = nullptr);
    ~InfluxWriter() override;

    void add(const Reading &reading);
    void add(const AlarmRecord &alarm);
    void add(const SettingRecord &setting);

    // Sends what is queued without waiting for a full batch and emits finished() once nothing is queued or
    // in flight, or when deadlineMs have passed, whichever comes first. Points still queued then count as
    // undelivered.
    void finish(int deadlineMs);

    qint64 deliveredPoints() const { return delivered; }
    qint64 queuedPoints() const { return qint64(queue.size()); }
    qint64 givenUpPoints() const { return givenUp; }
    // Points that did not reach the database: given up, plus those still queued.
    qint64 undeliveredPoints() const { return givenUp + qint64(queue.size()); }
    bool databaseReachable() const { return reachable; }
    // The last failure, for a report, with any password in the URL masked.
    QString lastError() const { return lastProblem; }
    // The endpoint as a report names it: no user name, and a password given as the query item p masked.
    QString endpoint() const;

signals:
    // The database stopped answering (once per outage), and came back.
    void databaseLost(const QString &reason);
    void databaseBack();
    // The database refused a batch for its content or the credentials; those points are given up.
    void pointsRefused(int points, const QString &reason);
    void finished();

private:
    void addLine(const QByteArray &line);
    void sendBatch();
    void batchDone();
    void batchFailed(const QString &reason, bool worthRetrying);
    void scheduleRetry();
    void finishIfDone();
    void dropInFlight();
    QString masked(QString text) const;

    QUrl url;
    Pacing pacing;
    QNetworkAccessManager *network;
    QPointer<QNetworkReply> inFlight;
    int inFlightPoints = 0;
    std::deque<QByteArray> queue; // line protocol lines, oldest first; the batch in flight is at the front
    QTimer batchTimer;
    QTimer retryTimer;
    QTimer requestTimer;
    QTimer deadlineTimer;
    int retryMs;
    bool reachable = true;
    bool finishing = false;
    bool finishedSent = false;
    qint64 delivered = 0;
    qint64 givenUp = 0;
    QString lastProblem;
};

} // namespace Recording
