#include "hub/hub.h"

#include "alarms/alarmsignals.h"
#include "hub/clientlistener.h"
#include "hub/clientsession.h"
#include "hub/clientstream.h"
#include "hub/queryscheduler.h"
#include "hub/readingrecorder.h"
#include "hub/settingaudit.h"
#include "hub/unitconnection.h"
#include "protocol/commandline.h"
#include "protocol/refusal.h"
#include "unitlink/seriallink.h"
#include "unitlink/tcplink.h"

namespace Hub
{

namespace
{
// Time passes for the alarm rules this often while the unit is up.
constexpr int alarmTickMs = 250;
} // namespace

UnitHub::UnitHub(const Options &options, QObject *parent)
    : QObject(parent), options(options),
      link(new UnitConnection(options.serialPath.isEmpty()
                                  ? static_cast<UnitLink::Link *>(new UnitLink::TcpLink(options.unit))
                                  : new UnitLink::SerialLink(options.serialPath),
                              this)),
      scheduler(new QueryScheduler(link, this)), listener(new ClientListener(this)),
      alarms(new Alarms::AlarmSignals(Alarms::unpaced(options.alarms), this)), audit(new SettingAudit(this))
{
    connect(listener, &ClientListener::connectionArrived, this, &UnitHub::connectionArrived);
    // The hub asks the unit nothing for its alarms; a unit nobody asks about is not silent. Each start and
    // end is one log line with the values.
    alarms->tickWhileUp(alarmTickMs);
    connect(alarms, &Alarms::AlarmSignals::alarmChanged, this, [](const Alarms::Transition &t) {
        Log::write((t.active ? QStringLiteral("alarm: ") : QStringLiteral("alarm over: ")) + t.text);
    });
    connect(link, &UnitConnection::up, alarms, &Alarms::AlarmSignals::linkUp);
    connect(link, &UnitConnection::down, alarms, [this](const QString &reason) {
        // As the log's "unit down" line says it.
        alarms->linkDown(reason.isEmpty() ? QStringLiteral("closed") : reason);
    });
    connect(scheduler, &QueryScheduler::replyReceived, alarms, &Alarms::AlarmSignals::replyReceived);
    connect(scheduler, &QueryScheduler::queryUnanswered, alarms, &Alarms::AlarmSignals::unanswered);
    connect(scheduler, &QueryScheduler::settingsAnnounced, this, &UnitHub::announceSettings);
    connect(scheduler, &QueryScheduler::settingsAnnounced, audit,
            [this](const QByteArray &frame, quint64 settingsBefore) {
                audit->settingsAnnounced(frame, settingsBefore);
            });
    connect(scheduler, &QueryScheduler::replyReceived, audit, [this](const Lumatrol::DecodedReply &reply) {
        if (reply.kind == Lumatrol::ReplyKind::Status)
            audit->statusSeen(reply.status);
    });
    // A refused line is logged where it is refused, throttled per address; one passed on always is.
    connect(audit, &SettingAudit::recorded, this, [](const Recording::SettingRecord &record) {
        if (record.refused.isEmpty())
            Log::write(auditLogLine(record));
    });
    if (options.record.wanted()) {
        recorder = new ReadingRecorder(options.record, this);
        connect(scheduler, &QueryScheduler::replyReceived, recorder, &ReadingRecorder::replyReceived);
        connect(alarms, &Alarms::AlarmSignals::alarmChanged, recorder, &ReadingRecorder::alarmChanged);
        connect(audit, &SettingAudit::recorded, recorder, &ReadingRecorder::settingAudited);
        connect(recorder, &ReadingRecorder::finished, this, &UnitHub::stopped);
    }
}

UnitHub::~UnitHub()
{
    // The sessions must not report their end to a hub that is half gone.
    for (ClientSession *client : qAsConst(clients))
        client->disconnect(this);
}

bool UnitHub::start(QString *error)
{
    // The ports and the record come first, so if either fails start() returns before the link to
    // the unit is started.
    if (!listener->listen(options.listen, error))
        return false;
    if (recorder && !recorder->open(error))
        return false;
    Log::write(QStringLiteral("unit %1; settings may be changed from %2; at most %3 clients")
                   .arg(link->name(), options.control.subnetTexts().join(QStringLiteral(", ")))
                   .arg(options.maxClients));
    link->start();
    return true;
}

void UnitHub::stop(int deadlineMs)
{
    // stopped() follows either way: from the recorder's finished signal, or, without a recorder,
    // queued so that it arrives after stop() has returned.
    if (recorder)
        recorder->finish(deadlineMs);
    else
        QMetaObject::invokeMethod(this, &UnitHub::stopped, Qt::QueuedConnection);
}

void UnitHub::reopenRecord()
{
    if (recorder)
        recorder->reopenFile();
}

void UnitHub::connectionArrived(ClientStream *stream)
{
    // A connection reset before the hub took it has no peer left to name.
    if (stream->peerAddress().isNull()) {
        int leftOut = 0;
        if (vanishedConnections.admit(monotonicMs(), &leftOut))
            Log::write(QStringLiteral("a connection was reset before the hub took it%1")
                           .arg(leftOut ? QStringLiteral(" (and %1 more since)").arg(leftOut) : QString()));
        delete stream;
        return;
    }
    const bool mayControl = options.control.mayControl(stream->peerAddress());
    if (!admitted(*stream, mayControl)) {
        delete stream;
        return;
    }
    auto *client = new ClientSession(stream, mayControl, this);
    clients.insert(client);
    connect(client, &ClientSession::lineReceived, this, &UnitHub::clientLine);
    connect(client, &ClientSession::finished, this, &UnitHub::clientFinished);
    logConnectionEvent(client, QStringLiteral("client in %1 (%2 connected; %3)")
                                   .arg(client->address())
                                   .arg(clients.size())
                                   .arg(client->mayControl() ? QStringLiteral("may change settings")
                                                             : QStringLiteral("queries only")));
    client->start();
}

// Room for one more client: below --max-clients, or, for a --control client, by letting the longest idle
// queries-only client go.
bool UnitHub::admitted(const ClientStream &stream, bool mayControl)
{
    if (clients.size() < options.maxClients)
        return true;
    if (mayControl) {
        if (ClientSession *idle = longestIdleQueryClient()) {
            idle->dismiss(QStringLiteral("room made for %1, which may change settings (--control)")
                              .arg(stream.peerAddress().toString()));
            return true;
        }
    }
    int leftOut = 0;
    if (refusedConnections.admit(monotonicMs(), &leftOut))
        Log::write(
            QStringLiteral("client refused %1:%2: %3 clients connected (--max-clients)%4")
                .arg(stream.peerAddress().toString())
                .arg(stream.peerPort())
                .arg(clients.size())
                .arg(leftOut ? QStringLiteral(" (and %1 more refused since)").arg(leftOut) : QString()));
    return false;
}

ClientSession *UnitHub::longestIdleQueryClient() const
{
    // The smallest activity number marks the longest silence: of 7, 12 and 9 the client with 7 is
    // chosen. The numbers come from one counter for all sessions, so two clients never tie. Null
    // when no queries-only client is connected.
    ClientSession *idlest = nullptr;
    for (ClientSession *client : clients) {
        if (!client->mayControl() && (!idlest || client->lastActivity() < idlest->lastActivity()))
            idlest = client;
    }
    return idlest;
}

// A --control client's comings and goings are always logged; a queries-only address's are throttled.
void UnitHub::logConnectionEvent(const ClientSession *client, const QString &event)
{
    int leftOut = 0, leftOutOverall = 0;
    if (!client->mayControl() &&
        !connectionEvents.admit(client->hostAddress(), monotonicMs(), &leftOut, &leftOutOverall))
        return;
    Log::write(event +
               (leftOut ? QStringLiteral(" (%1 more connection events from %2 not logged)")
                              .arg(leftOut)
                              .arg(client->hostAddress().toString())
                        : QString()) +
               Log::overallLeftOut(leftOutOverall));
}

void UnitHub::clientLine(ClientSession *client, const QByteArray &line)
{
    const Lumatrol::CommandLine command = Lumatrol::classifyCommandLine(line);
    switch (command.kind) {
    case Lumatrol::LineKind::Query:
        if (command.answer == Lumatrol::ReplyKind::Status)
            client->setReadsSettings();
        scheduler->ask(client, command.answer);
        return;
    case Lumatrol::LineKind::Setting:
        passSetting(client, command.text);
        return;
    case Lumatrol::LineKind::Unknown:
        // A bare line end, as from a terminal, is no command at all.
        if (!command.text.isEmpty())
            logRefusedLine(client, QStringLiteral("unknown line dropped"), command.text);
        return;
    }
}

void UnitHub::passSetting(ClientSession *client, const QByteArray &text)
{
    if (!client->mayControl()) {
        refuseSetting(client, text, QStringLiteral("setting command refused (not in --control)"),
                      QStringLiteral("the hub takes settings only from its --control addresses, not from %1")
                          .arg(client->hostAddress().toString()));
        return;
    }
    switch (scheduler->send(text)) {
    case QueryScheduler::SendResult::Queued:
        client->setLastSetting(scheduler->settingsQueuedCount());
        audit->passed(client->address(), client->hostAddress().toString(), text,
                      scheduler->settingsQueuedCount());
        alarms->settingSent(QString::fromLatin1(text));
        return;
    case QueryScheduler::SendResult::UnitDown:
        refuseSetting(client, text, QStringLiteral("setting command dropped (the unit is down)"),
                      QStringLiteral("the hub's link to the unit is down"));
        return;
    case QueryScheduler::SendResult::QueueFull:
        refuseSetting(client, text, QStringLiteral("setting command dropped (the unit takes no commands)"),
                      QStringLiteral("the unit takes no commands"));
        return;
    }
}

void UnitHub::refuseSetting(ClientSession *client, const QByteArray &text, const QString &logged,
                            const QString &reason)
{
    logRefusedLine(client, logged, text);
    audit->refused(client->address(), client->hostAddress().toString(), text, reason);
    client->tell(Lumatrol::refusalFrame(text, reason));
}

void UnitHub::announceSettings(const QByteArray &frame, quint64 settingsBefore,
                               const QVector<ClientSession *> &answered)
{
    // Gathered once, not looked up per client: with many clients most of them are in one or the other.
    QSet<const ClientSession *> hadOrAwaitStatus = scheduler->clientsAwaitingStatus();
    for (const ClientSession *client : answered)
        hadOrAwaitStatus.insert(client);
    // A client that does not read its answers may be dropped on the way, leaving the set.
    const QSet<ClientSession *> everyone = clients;
    for (ClientSession *client : everyone) {
        if (client->readsSettings() && client->lastSetting() <= settingsBefore &&
            !hadOrAwaitStatus.contains(client))
            client->tell(frame);
    }
}

void UnitHub::logRefusedLine(ClientSession *client, const QString &what, const QByteArray &text)
{
    int leftOut = 0, leftOutOverall = 0;
    if (!refusedLines.admit(client->hostAddress(), monotonicMs(), &leftOut, &leftOutOverall))
        return;
    Log::write(QStringLiteral("%1 from %2: %3%4%5")
                   .arg(what, client->address(), Log::quoted(text))
                   .arg(leftOut ? QStringLiteral(" (%1 more lines refused since)").arg(leftOut) : QString(),
                        Log::overallLeftOut(leftOutOverall)));
}

void UnitHub::clientFinished(ClientSession *client, const QString &reason)
{
    // Removed first, so the count in the log leaves this client out and admitted() finds the place
    // free. The session itself still exists, as it calls deleteLater() only after emitting
    // finished, so its address can be read below.
    clients.remove(client);
    // Refused lines the throttle still holds back are reported with the departure, since no later
    // refusal may come to mention them.
    const int unlogged = refusedLines.heldBack(client->hostAddress());
    logConnectionEvent(
        client,
        QStringLiteral("client %1 %2%3 (%4 connected)%5")
            .arg(reason.isEmpty() ? QStringLiteral("out") : QStringLiteral("dropped"), client->address())
            .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
            .arg(clients.size())
            .arg(unlogged ? QStringLiteral("; %1 refused lines not logged").arg(unlogged) : QString()));
}

} // namespace Hub
