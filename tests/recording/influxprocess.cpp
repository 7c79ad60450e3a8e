/*
 * Runs a private influxd as a child process and talks to it over HTTP. start() picks the ports,
 * writes the configuration into the temporary directory, launches the server and polls /ping until
 * it answers. Databases, queries and writes all build on baseUrl() and go through exchange(),
 * which blocks its caller while the event loop runs. They need a successful start() first, as the
 * port is 0 until then. Directory and ports outlive stop(), so a later start() finds the same data
 * at the same URLs.
 */
#include "tests/recording/influxprocess.h"

#include "tests/support/wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>

#include <csignal>

namespace
{

// Listening on port 0 lets the system choose a free port. The probe closes on return, which frees
// the port for influxd to bind; 0 means that listening failed.
quint16 freePort(const QString &address)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(address), 0))
        return 0;
    return probe.serverPort();
}

// A request answered through the event loop; the status (0 when none came) and the body.
int exchange(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
             QByteArray *answer = nullptr)
{
    // The manager owns its replies and lives only for this call, so each reply is deleted before
    // the function returns.
    QNetworkAccessManager network;
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    if (!waitUntil([reply] { return reply->isFinished(); }, 10000)) {
        reply->abort();
        delete reply;
        return 0;
    }
    // The body has to be read before the reply is deleted. After a timeout the caller's buffer is
    // left untouched.
    if (answer)
        *answer = reply->readAll();
    // A refused connection also finishes, but carries no status attribute; toInt() then gives 0,
    // the same result as a timeout.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

} // namespace

InfluxProcess::InfluxProcess(const QString &loopbackAddress) : address(loopbackAddress)
{
    // Standard error joins standard output, so the log file set in start() receives both.
    process.setProcessChannelMode(QProcess::MergedChannels);
}

InfluxProcess::~InfluxProcess()
{
    // The server has to be gone before the members are destroyed, because the temporary directory
    // takes its data files with it.
    if (isRunning())
        stop();
}

bool InfluxProcess::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("influxd")).isEmpty();
}

bool InfluxProcess::start()
{
    // The check is on the text, so "localhost" or "::1" is refused too. It keeps the server off
    // addresses that other machines can reach.
    if (!dir.isValid() || !address.startsWith(QLatin1String("127.")))
        return false;
    // Port 0 means that none has been chosen yet. A restart skips this block, which keeps URLs
    // given out earlier valid.
    if (httpPort == 0) {
        httpPort = freePort(address);
        rpcPort = freePort(address);
        // The first probe is closed before the second one opens, so both can be given the same
        // port, and the server's two listeners would then clash.
        if (httpPort == 0 || rpcPort == 0 || httpPort == rpcPort)
            return false;
    }
    // The placeholders are filled by number, not by place: %1 address, %2 HTTP port, %3 RPC port,
    // %4 directory. The top-level keys must come before the first bracketed section, or TOML would
    // count them as part of it.
    const QString config = QStringLiteral(R"(reporting-disabled = true
bind-address = "%1:%3"
[meta]
  dir = "%4/meta"
[data]
  dir = "%4/data"
  wal-dir = "%4/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  bind-address = "%1:%2"
  log-enabled = false
)")
                               .arg(address)
                               .arg(httpPort)
                               .arg(rpcPort)
                               .arg(dir.path());
    QFile file(dir.filePath(QStringLiteral("influxdb.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    // Closing writes out the buffered text, so influxd finds a complete file when it starts.
    file.close();

    // Appending keeps the output of earlier runs, so logText() covers each start of this object.
    process.setStandardOutputFile(dir.filePath(QStringLiteral("influxd.log")), QIODevice::Append);
    process.start(QStringLiteral("influxd"),
                  {QStringLiteral("run"), QStringLiteral("-config"), file.fileName()});
    if (!process.waitForStarted(5000))
        return false;
    QUrl ping = baseUrl();
    ping.setPath(QStringLiteral("/ping"));
    // A started process does not accept requests at once, so /ping is repeated until it gives 204.
    // The wait also ends when influxd exits, for instance over a bad configuration, and the last
    // isRunning() turns that case into false.
    return waitUntil(
               [&] { return !isRunning() || exchange(QNetworkRequest(ping), "GET", QByteArray()) == 204; },
               20000) &&
           isRunning();
}

bool InfluxProcess::stop()
{
    // This check must come before the signal: processId() is 0 for a process that is not running,
    // and kill() with 0 would signal the test's own process group.
    if (!isRunning())
        return true;
    ::kill(pid_t(process.processId()), SIGTERM);
    // SIGTERM gives influxd time to close its files. If it has to be killed the result is false,
    // even though it is then gone.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // NormalExit means that no signal ended the process; the exit code itself is not looked at.
    return process.exitStatus() == QProcess::NormalExit;
}

bool InfluxProcess::createDatabase(const QString &name)
{
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/query"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    url.setQuery(query);
    // InfluxDB 1.x expects statements that change something to come by POST, while query() below
    // uses GET for reading.
    return exchange(QNetworkRequest(url), "POST", QByteArray()) == 200;
}

QJsonArray InfluxProcess::query(const QString &database, const QString &statement, QStringList *columns)
{
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/query"));
    // Every byte of the statement encoded: a query item would leave "+" as it is, which the server reads as a
    // space.
    url.setQuery(QStringLiteral("db=%1&epoch=ms&q=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(database)),
                          QString::fromLatin1(QUrl::toPercentEncoding(statement))),
                 QUrl::StrictMode);
    QByteArray answer;
    if (exchange(QNetworkRequest(url), "GET", QByteArray(), &answer) != 200)
        return QJsonArray();
    // Takes results[0].series[0]. Qt's JSON classes give an empty value for a missing key, index
    // or wrong type, so a reply without a series, or one that is not JSON, ends as an empty array
    // without further checks.
    const QJsonObject series = QJsonDocument::fromJson(answer)
                                   .object()
                                   .value(QStringLiteral("results"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QStringLiteral("series"))
                                   .toArray()
                                   .at(0)
                                   .toObject();
    // A failed request has returned by now and leaves the caller's list as it was; an answer
    // without a series empties it.
    if (columns) {
        columns->clear();
        for (const QJsonValue &column : series.value(QStringLiteral("columns")).toArray())
            columns->append(column.toString());
    }
    return series.value(QStringLiteral("values")).toArray();
}

int InfluxProcess::writeLines(const QString &database, const QByteArray &lines)
{
    QUrl url = writeUrl(database);
    // The server answers an accepted write with 204, not 200.
    return exchange(QNetworkRequest(url), "POST", lines);
}

QUrl InfluxProcess::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address);
    url.setPort(httpPort);
    return url;
}

QUrl InfluxProcess::writeUrl(const QString &database) const
{
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/write"));
    // No precision is given, so the server takes timestamps as nanoseconds.
    url.setQuery(QStringLiteral("db=") + database);
    return url;
}

QString InfluxProcess::logText() const
{
    QFile file(dir.filePath(QStringLiteral("influxd.log")));
    // Before the first start there is no log file, and the text is then empty.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
