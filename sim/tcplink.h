#pragma once

#include "sim/faults.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

namespace Sim
{

class Session;
class SimLog;
class Unit;

// Accepts clients with a bounded read buffer, set before they can read anything.
class BoundedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};

// The unit's TCP port: one client at a time. Later clients wait, connected but unanswered, until the
// current one leaves; so a client that reconnects at once is never turned away by its own old connection.
// They wait in the kernel's listen queue, and at most one in the simulator with a few KiB read, so what a
// waiting client sends cannot fill the simulator's memory.
class TcpLink : public QObject
{
    Q_OBJECT

public:
    TcpLink(Unit *unit, const Faults &faults, SimLog *log, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    QString endpoint() const;

private:
    void acceptClients();
    void clientGone();

    Unit *unit;
    Faults faults;
    SimLog *log;
    // A child rather than a member: the sockets it owns must be gone only after this link's slots are cut
    // off, or a socket closing in its destructor would call clientGone() on a half-destroyed link.
    BoundedTcpServer *server;
    QPointer<QTcpSocket> client;
};

} // namespace Sim
