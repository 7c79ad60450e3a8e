#include "sim/tcplink.h"

#include "sim/session.h"
#include "sim/simlog.h"

#include <QTcpSocket>

namespace Sim
{

namespace
{
const QString channel = QStringLiteral("tcp");
// What a client may have sent that the simulator holds; beyond it TCP holds the client back.
constexpr qint64 clientReadBufferBytes = 4096;
constexpr int clientSendBufferBytes = 32 * 1024;

QString peerOf(const QTcpSocket *socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}
} // namespace

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setReadBufferSize(clientReadBufferBytes);
    socket->setSocketDescriptor(descriptor);
    addPendingConnection(socket);
}

TcpLink::TcpLink(Unit *unit, const Faults &faults, SimLog *log, QObject *parent)
    : QObject(parent), unit(unit), faults(faults), log(log), server(new BoundedTcpServer(this))
{
    // One client is served and one waits here; the others wait in the kernel until they are taken.
    server->setMaxPendingConnections(1);
    connect(server, &QTcpServer::newConnection, this, &TcpLink::acceptClients);
}

bool TcpLink::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (server->listen(address, port))
        return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(server->errorString());
    return false;
}

QString TcpLink::endpoint() const
{
    return QStringLiteral("%1:%2").arg(server->serverAddress().toString()).arg(server->serverPort());
}

void TcpLink::acceptClients()
{
    if (client) {
        log->write(channel, QStringLiteral("client waits, another one is connected"));
        return;
    }
    QTcpSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    client = socket;
    // Frames go out as written, so split pieces arrive as separate deliveries.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A client that does not read its replies must not leave megabytes of them in the kernel either: with a
    // small send buffer they soon wait in the session, which then stops reading the client's commands.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, clientSendBufferBytes);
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

} // namespace Sim
