#include "tcplink.h"

#include "session.h"
#include "simlog.h"

#include <QTcpSocket>

namespace
{
const QString channel = QStringLiteral("tcp");

QString peerOf(const QTcpSocket *socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}
} // namespace

TcpLink::TcpLink(Unit *unit, const Faults &faults, SimLog *log, QObject *parent)
    : QObject(parent), unit(unit), faults(faults), log(log)
{
    connect(&server, &QTcpServer::newConnection, this, &TcpLink::acceptClients);
}

bool TcpLink::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (server.listen(address, port))
        return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(server.errorString());
    return false;
}

QString TcpLink::endpoint() const
{
    return QStringLiteral("%1:%2").arg(server.serverAddress().toString()).arg(server.serverPort());
}

void TcpLink::acceptClients()
{
    if (client) {
        log->write(channel, QStringLiteral("client waits, another one is connected"));
        return;
    }
    QTcpSocket *socket = server.nextPendingConnection();
    if (!socket)
        return;
    client = socket;
    // Frames go out as written, so split pieces arrive as separate deliveries.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    log->write(channel, QStringLiteral("client connected %1").arg(peerOf(socket)));
    auto *session = new Session(socket, channel, unit, faults, log, socket);
    connect(session, &Session::dropRequested, socket, &QTcpSocket::disconnectFromHost, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, this, &TcpLink::clientGone);
    // It may have been closed while it waited.
    if (socket->state() != QAbstractSocket::ConnectedState)
        clientGone();
}

void TcpLink::clientGone()
{
    if (!client)
        return;
    log->write(channel, QStringLiteral("client disconnected"));
    client->deleteLater();
    client = nullptr;
    acceptClients();
}
