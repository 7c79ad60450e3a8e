#pragma once

#include "faults.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;
class Session;
class SimLog;
class Unit;

// The unit's TCP port: one client at a time. Later clients wait, connected but unanswered, until the
// current one leaves; so a client that reconnects at once is never turned away by its own old connection.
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
    QTcpServer server;
    QPointer<QTcpSocket> client;
};
