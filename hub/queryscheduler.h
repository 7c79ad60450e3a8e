#pragma once

#include "hub/hublog.h"
#include "hub/replycache.h"
#include "protocol/framecollector.h"
#include "protocol/replies.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <deque>
#include <optional>

namespace Hub
{
class ClientSession;
class UnitConnection;

// Puts the clients' queries and setting commands to the unit one after another, and hands each reply to the
// clients that asked for it.
//
// The unit answers queries in order and setting commands not at all, so at most one query is out at a time:
// the next reply frame of its kind answers it. Setting commands go out in their turn behind the queries asked
// before them. A query the unit leaves unanswered for replyTimeoutMs is given up, and the clients that asked
// get nothing for it, as from a silent unit; the queue moves on. Clients asking the same query share one
// reply where ReplyCache allows it: one in the queue or out already, or a fresh one the hub holds.
//
// While the link is down the unit is silent to every client: queries get no answer and setting commands are
// not sent. When it comes up, the hub asks "?" and "Status" for itself; nothing else is sent again.
class QueryScheduler : public QObject
{
    Q_OBJECT

public:
    static constexpr int replyTimeoutMs = 500;
    // The queue waits while this much is still on its way to the unit.
    static constexpr qint64 maxUnitBacklogBytes = 4096;
    // Setting commands waiting for a unit that does not take them; beyond this they are refused.
    static constexpr int maxQueuedSettings = 256;

    enum class SendResult { Queued, UnitDown, QueueFull };

    explicit QueryScheduler(UnitConnection *link, QObject *parent = nullptr);

    void ask(ClientSession *client, Lumatrol::ReplyKind query);
    SendResult send(const QByteArray &commandText);

signals:
    // Every reply that answered a query, as a frame without its start byte (the collector's form).
    void replyReceived(Lumatrol::ReplyKind kind, const QByteArray &frame);

private:
    struct Waiter {
        QPointer<ClientSession> client;
        quint64 place;
    };
    struct Request {
        Lumatrol::ReplyKind query = Lumatrol::ReplyKind::Other; // Other: a setting command
        QByteArray line;
        QVector<Waiter> waiters;
        quint64 settingsBefore = 0;
        qint64 sentAtUs = 0;
    };

    void linkUp();
    void linkDown();
    void queueQuery(Lumatrol::ReplyKind query, const QVector<Waiter> &waiters);
    Request *joinableRequest(Lumatrol::ReplyKind query);
    void sendNext();
    void unitBytes(const QByteArray &bytes);
    void frameArrived(const QByteArray &frame);
    void replyTimedOut();
    static void forgo(const Request &request);

    UnitConnection *link;
    Lumatrol::FrameCollector collector;
    ReplyCache cache;
    std::deque<Request> queue;
    std::optional<Request> inFlight;
    quint64 settingsQueued = 0; // ever, for the Status cache
    int settingsWaiting = 0;
    bool sending = false;
    QTimer replyTimer;
    QTimer paceTimer;
    LogThrottle timeoutLog{1, 10000};
    LogThrottle strayLog{1, 10000};
};

} // namespace Hub
