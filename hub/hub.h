#pragma once

#include "hub/hublog.h"
#include "hub/huboptions.h"

#include <QObject>
#include <QSet>

class ClientListener;
class ClientSession;
class QTcpSocket;
class QueryScheduler;
class UnitLink;

// The hub: one link to the unit, many clients. Sorts each client's lines into queries, setting commands and
// lines the unit would not know, applies the access policy, and keeps the clients within --max-clients.
class Hub : public QObject
{
    Q_OBJECT

public:
    explicit Hub(const HubOptions &options, QObject *parent = nullptr);
    ~Hub() override;

    // Listens for clients, then starts the unit link. False, with *error, when a listening address fails.
    bool start(QString *error);

    QueryScheduler *queries() const { return scheduler; }

private:
    void connectionArrived(QTcpSocket *socket);
    void clientLine(ClientSession *client, const QByteArray &line);
    void clientFinished(ClientSession *client, const QString &reason);
    void passSetting(ClientSession *client, const QByteArray &text);
    void logRefusedLine(ClientSession *client, const QString &what, const QByteArray &text);

    HubOptions options;
    UnitLink *link;
    QueryScheduler *scheduler;
    ClientListener *listener;
    QSet<ClientSession *> clients;
    LogThrottle refusedConnections{10, 1000};
};
