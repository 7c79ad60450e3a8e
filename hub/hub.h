#pragma once

#include "hub/hublog.h"
#include "hub/huboptions.h"

#include <QObject>
#include <QSet>

namespace Alarms
{
class AlarmSignals;
}

namespace Hub
{

class ClientListener;
class ClientSession;
class ClientStream;
class QueryScheduler;
class ReadingRecorder;
class SettingAudit;
class UnitConnection;

// The hub: one link to the unit, many clients. Sorts each client's lines into queries, setting commands and
// lines the unit would not know, applies the access policy, and keeps the clients within --max-clients.
//
// A setting command the hub does not pass on is answered with a refusal frame (Lumatrol::refusalFrame), in
// its place among the sender's answers, so the sender can tell why. A Status reply that shows settings
// changed goes to every client that reads settings (see QueryScheduler), unless it is waiting for a Status
// answer of its own or sent a setting the reply predates: a fresher reply is on its way to it.
//
// A full hub still takes a client from a --control address: it lets the queries-only client go that has sent
// nothing for longest, so clients that may only query cannot lock out the ones that control the unit. What
// the log says about an address is throttled per address, however often it connects, and over all addresses,
// however many connect; a queries-only address's comings and goings too.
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
    // SIGHUP: opens the record file again at its path, so records go on in a new file after log rotation.
    void reopenRecord();

    QueryScheduler *queries() const { return scheduler; }

signals:
    void stopped();

private:
    void connectionArrived(ClientStream *stream);
    void clientLine(ClientSession *client, const QByteArray &line);
    void clientFinished(ClientSession *client, const QString &reason);
    void passSetting(ClientSession *client, const QByteArray &text);
    void refuseSetting(ClientSession *client, const QByteArray &text, const QString &logged,
                       const QString &reason);
    void announceSettings(const QByteArray &frame, quint64 settingsBefore,
                          const QVector<ClientSession *> &answered);
    void logRefusedLine(ClientSession *client, const QString &what, const QByteArray &text);
    bool admitted(const ClientStream &stream, bool mayControl);
    ClientSession *longestIdleQueryClient() const;
    void logConnectionEvent(const ClientSession *client, const QString &event);

    Options options;
    UnitConnection *link;
    QueryScheduler *scheduler;
    ClientListener *listener;
    ReadingRecorder *recorder = nullptr;
    Alarms::AlarmSignals *alarms;
    SettingAudit *audit;
    QSet<ClientSession *> clients;
    LogThrottle refusedConnections{10, 1000};
    LogThrottle vanishedConnections{1, 10000};
    AddressThrottles refusedLines{5, 25, 10000};
    AddressThrottles connectionEvents{10, 50, 10000};
};

} // namespace Hub
