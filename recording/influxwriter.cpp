#include "recording/influxwriter.h"

#include "recording/formats.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace Recording
{

namespace
{

QUrl withNanosecondPrecision(QUrl url)
{
    QUrlQuery query(url);
    // The timestamps sent are in nanoseconds, so a precision already in the URL, such as
    // precision=s, must give way rather than stand beside the new one.
    query.removeAllQueryItems(QStringLiteral("precision"));
    query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
    url.setQuery(query);
    return url;
}

// InfluxDB explains a refusal in a JSON body: {"error":"..."}.
QString refusalText(const QByteArray &body)
{
    const QString text = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
    // A body without that JSON, such as a proxy's error page, is quoted by its first 200 bytes.
    return text.isEmpty() ? QString::fromUtf8(body.left(200)).trimmed() : text;
}

} // namespace

bool InfluxWriter::isWriteUrl(const QUrl &url, QString *problem)
{
    // The problem is written only on rejection, and through the pointer unchecked, so callers must
    // pass a real string.
    const auto reject = [problem](const QString &text) {
        *problem = text + QStringLiteral(" (expected http://HOST:8086/write?db=NAME)");
        return false;
    };
    if (!url.isValid())
        return reject(QStringLiteral("not a URL"));
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return reject(QStringLiteral("not an http or https URL"));
    if (url.host().isEmpty())
        return reject(QStringLiteral("no host"));
    // Behind a reverse proxy the endpoint may sit deeper, but it is always a write endpoint.
    if (!url.path().endsWith(QLatin1String("/write")))
        return reject(QStringLiteral("the path does not end in /write"));
    if (QUrlQuery(url).queryItemValue(QStringLiteral("db")).isEmpty())
        return reject(QStringLiteral("no database named (db=)"));
    return true;
}

InfluxWriter::InfluxWriter(const QUrl &writeUrl, QObject *parent) : InfluxWriter(writeUrl, Pacing(), parent)
{
}

InfluxWriter::InfluxWriter(const QUrl &writeUrl, const Pacing &pacing, QObject *parent)
    : QObject(parent), url(withNanosecondPrecision(writeUrl)), pacing(pacing),
      network(new QNetworkAccessManager(this)), retryMs(pacing.firstRetryMs)
{
    batchTimer.setSingleShot(true);
    retryTimer.setSingleShot(true);
    requestTimer.setSingleShot(true);
    deadlineTimer.setSingleShot(true);
    connect(&batchTimer, &QTimer::timeout, this, &InfluxWriter::sendBatch);
    connect(&retryTimer, &QTimer::timeout, this, &InfluxWriter::sendBatch);
    // Aborting makes the reply emit finished(), so a timeout goes through batchDone() like any
    // other failure and is retried there.
    connect(&requestTimer, &QTimer::timeout, this, [this] {
        if (inFlight)
            inFlight->abort();
    });
    // finishedSent is set before anything else, so no later add() or timer can start another
    // request. Points still queued stay undelivered.
    connect(&deadlineTimer, &QTimer::timeout, this, [this] {
        finishedSent = true;
        dropInFlight();
        emit finished();
    });
}

InfluxWriter::~InfluxWriter()
{
    dropInFlight();
}

// The batch in flight is abandoned unanswered: its points stay queued, undelivered.
void InfluxWriter::dropInFlight()
{
    if (!inFlight)
        return;
    QNetworkReply *reply = inFlight;
    inFlight = nullptr;
    inFlightPoints = 0;
    requestTimer.stop();
    // Disconnected before the abort, because abort() emits finished() and batchDone() would
    // otherwise handle a batch that was given up on purpose.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

QString InfluxWriter::endpoint() const
{
    return masked(url.toDisplayString(QUrl::RemoveUserInfo));
}

// InfluxDB takes a password as user information in the URL or as the query item p; neither is ever shown.
QString InfluxWriter::masked(QString text) const
{
    // Each secret is replaced as plain text and in its percent-encoded form, since an error text
    // may quote the URL: p@ss may also appear as p%40ss.
    for (const QString &secret : {url.password(), QUrlQuery(url).queryItemValue(QStringLiteral("p"))}) {
        if (!secret.isEmpty()) {
            text.replace(secret, QStringLiteral("***"));
            text.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), QStringLiteral("***"));
        }
    }
    return text;
}

void InfluxWriter::add(const Reading &reading)
{
    addLine(lineProtocolLine(reading));
}

void InfluxWriter::add(const AlarmRecord &alarm)
{
    addLine(alarmLine(alarm, Format::LineProtocol));
}

void InfluxWriter::add(const SettingRecord &setting)
{
    addLine(settingLine(setting, Format::LineProtocol));
}

void InfluxWriter::addLine(const QByteArray &line)
{
    queue.push_back(line);
    // The batch in flight stays whole; the oldest point behind it makes room.
    if (int(queue.size()) > pacing.maxQueuedPoints && int(queue.size()) > inFlightPoints) {
        // With 10 points in flight, the point at index 10 goes, the oldest one not being sent.
        // Erasing nearer the front would make batchDone() remove points that were never delivered.
        queue.erase(queue.begin() + inFlightPoints);
        ++givenUp;
    }
    // The answer to the running request, or the retry timer, sends what has gathered, so new
    // points cannot cut a retry wait short.
    if (inFlight || retryTimer.isActive())
        return;
    if (int(queue.size()) >= pacing.batchPoints || finishing)
        sendBatch();
    else if (!batchTimer.isActive())
        batchTimer.start(pacing.batchDelayMs);
}

void InfluxWriter::finish(int deadlineMs)
{
    // A second call changes nothing: the first deadline stands.
    if (finishing)
        return;
    finishing = true;
    deadlineTimer.start(qMax(0, deadlineMs));
    // A wait for the next attempt is cut short: the time left is better spent trying.
    if (!inFlight)
        sendBatch();
}

void InfluxWriter::sendBatch()
{
    batchTimer.stop();
    retryTimer.stop();
    if (inFlight || finishedSent)
        return;
    if (queue.empty()) {
        finishIfDone();
        return;
    }

    // The points are copied into the body but stay queued, so a failed batch is sent again from
    // the front in the same order.
    inFlightPoints = qMin(int(queue.size()), pacing.batchPoints);
    QByteArray body;
    for (int i = 0; i < inFlightPoints; ++i)
        body += queue[size_t(i)];

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    inFlight = network->post(request, body);
    connect(inFlight, &QNetworkReply::finished, this, &InfluxWriter::batchDone);
    requestTimer.start(pacing.requestTimeoutMs);
}

void InfluxWriter::batchDone()
{
    QNetworkReply *reply = inFlight;
    inFlight = nullptr;
    requestTimer.stop();
    if (!reply)
        return;
    reply->deleteLater();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status >= 200 && status < 300) {
        queue.erase(queue.begin(), queue.begin() + inFlightPoints);
        delivered += inFlightPoints;
        inFlightPoints = 0;
        // One accepted batch ends the backoff, and the next failure waits the shortest time again.
        retryMs = pacing.firstRetryMs;
        if (!reachable) {
            reachable = true;
            emit databaseBack();
        }
        if (int(queue.size()) >= pacing.batchPoints || (finishing && !queue.empty()))
            sendBatch();
        else if (!queue.empty())
            batchTimer.start(pacing.batchDelayMs);
        else
            finishIfDone();
        return;
    }

    // No HTTP status arrived, so the request was aborted or the connection failed; either way the
    // batch is worth another try.
    if (status == 0) {
        const QString problem = reply->error() == QNetworkReply::OperationCanceledError
                                    ? QStringLiteral("no answer within %1 ms").arg(pacing.requestTimeoutMs)
                                    : reply->errorString();
        batchFailed(problem, true);
        return;
    }
    const QString problem = QStringLiteral("HTTP %1: %2").arg(status).arg(refusalText(reply->readAll()));
    // A missing database may yet be created, and a busy one may take the batch later; a batch refused for
    // its content or its credentials would be refused again.
    const bool worthRetrying = status >= 500 || status == 404 || status == 408 || status == 429;
    batchFailed(problem, worthRetrying);
}

void InfluxWriter::batchFailed(const QString &reason, bool worthRetrying)
{
    const QString problem = masked(reason);
    lastProblem = problem;
    const int points = inFlightPoints;
    inFlightPoints = 0;
    if (!worthRetrying) {
        queue.erase(queue.begin(), queue.begin() + points);
        givenUp += points;
        emit pointsRefused(points, problem);
    } else if (reachable) {
        reachable = false;
        emit databaseLost(problem);
    }
    if (finishedSent)
        return;
    if (queue.empty()) {
        finishIfDone();
        return;
    }
    // Points left behind a refused batch also wait here before they are sent.
    scheduleRetry();
}

void InfluxWriter::scheduleRetry()
{
    int wait = retryMs;
    // The wait doubles per failure up to the limit: from 1000 ms with a limit of 5000, the waits
    // are 1000, 2000, 4000, 5000.
    retryMs = qMin(retryMs * 2, pacing.longestRetryMs);
    // While finishing, the deadline bounds the waiting; try again soon so a database that returns in time
    // still gets the points.
    if (finishing)
        wait = qMin(wait, 200);
    retryTimer.start(wait);
}

void InfluxWriter::finishIfDone()
{
    if (!finishing || finishedSent || inFlight || !queue.empty())
        return;
    // Set before the signal, so finished() is emitted once even if a receiver calls back into the
    // writer.
    finishedSent = true;
    deadlineTimer.stop();
    emit finished();
}

} // namespace Recording
