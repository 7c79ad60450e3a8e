#pragma once

#include "hub/hublog.h"
#include "hub/huboptions.h"

#include <QObject>
#include <QSet>

class QTcpSocket;

namespace Hub
{

class ClientListener;
class ClientSession;
class QueryScheduler;
class ReadingRecorder;
class UnitConnection;

// The hub: one link to the unit, many clients. Sorts each client's lines into queries, setting commands and
// lines the unit would not know, applies the access policy, and keeps the clients within --max-clients.
class UnitHub : public QObject
{
    Q_OBJECT

public:
    explicit UnitHub(const Options &options, QObject *parent = nullptr);
    ~UnitHub() override;

    // Listens for clients, opens the record, then starts the unit link. False, with *error, when a listening
    // address or the record file fails.
    bool start(QString *error);
    // Lets the record's database catch up, for at most deadlineMs, then emits stopped().
    void stop(int deadlineMs);

    QueryScheduler *queries() const { return scheduler; }

signals:
    void stopped();

private:
    void connectionArrived(QTcpSocket *socket);
    void clientLine(ClientSession *client, const QByteArray &line);
    void clientFinished(ClientSession *client, const QString &reason);
    void passSetting(ClientSession *client, const QByteArray &text);
    void logRefusedLine(ClientSession *client, const QString &what, const QByteArray &text);

    Options options;
    UnitConnection *link;
    QueryScheduler *scheduler;
    ClientListener *listener;
    ReadingRecorder *recorder = nullptr;
    QSet<ClientSession *> clients;
    LogThrottle refusedConnections{10, 1000};
};

} // namespace Hub
