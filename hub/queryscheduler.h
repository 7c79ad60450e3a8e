#pragma once

#include "hub/hublog.h"
#include "hub/replycache.h"
#include "protocol/framecollector.h"
#include "protocol/replies.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace Hub
{
class ClientSession;
class UnitConnection;

// Puts the clients' queries and setting commands to the unit one after another, and hands each reply to the
// clients that asked for it.
//
// The unit answers queries in order and setting commands not at all, so at most one query is out at a time:
// the next reply frame of its kind answers it, provided the frame began after the query left. A frame that
// was already arriving when the query was written (a unit that repeats a reply, say) answers nothing.
// Setting commands go out in their turn behind the queries asked before them. A query that follows a setting
// command leaves only once the unit has sent nothing for quietAfterSettingMs: a repeat of the last reply, or
// one still arriving a few bytes at a time (a slow serial link), has then come and is dropped as unasked
// for, so it cannot answer that query with settings older than the command.
//
// A query the unit leaves unanswered for replyTimeoutMs is given up, and the clients that asked get nothing
// for it, as from a silent unit; the queue moves on. Its reply may still come: for lateReplyMs more, a frame
// of its kind is taken for that late reply and dropped, and a query of the same kind at the head of the
// queue waits for it, so a reply the hub gave up on never answers a later query (the unit's replies carry
// no number; one later than that could still be taken for the next). Queries of other kinds go on.
//
// Clients asking the same query share one reply where ReplyCache allows it: one in the queue or out already,
// or a fresh one the hub holds. A client that has had the freshest Meas reading already waits for the next
// one rather than getting it again, so a client asking at the unit's pace gets each reading once; one that
// asks faster than that shares the next reading among its queries.
//
// While the link is down the unit is silent to every client: queries get no answer and setting commands are
// not sent. When it comes up, the hub asks "?" and "Status" for itself; nothing else is sent again.
//
// Every client learns of a setting changed by any other: the first Status reply that shows settings not yet
// announced is given out as settingsAnnounced(). The hub asks for one itself announceAfterSettingMs after a
// setting command unless a client's Status query already will, so a burst of settings costs the unit one
// Status query per announceAfterSettingMs, and settings left alone cost nothing. The Status after the link
// comes up is announced too: the unit may have changed meanwhile.
class QueryScheduler : public QObject
{
    Q_OBJECT

public:
    static constexpr int replyTimeoutMs = 500;
    // Ten times the gap between the bytes of a reply over a slow link; what a query after a setting command
    // may wait at most, beyond the rest of a reply still arriving.
    static constexpr int quietAfterSettingMs = 20;
    // How long after giving a query up a frame of its kind is still taken for its late reply.
    static constexpr int lateReplyMs = 1000;
    // The queue waits while this much is still on its way to the unit.
    static constexpr qint64 maxUnitBacklogBytes = 4096;
    // Setting commands waiting for a unit that does not take them; beyond this they are refused.
    static constexpr int maxQueuedSettings = 256;
    // From a setting command to the hub's own Status query that announces it.
    static constexpr int announceAfterSettingMs = 100;

    enum class SendResult { Queued, UnitDown, QueueFull };

    explicit QueryScheduler(UnitConnection *link, QObject *parent = nullptr);

    // Microseconds on a monotonic clock; monotonicUs() unless a test gives its own. The scheduler's timers
    // run on real time: a caller that moves a clock of its own calls clockMoved(), and what has fallen due
    // by then (a query given up, a query's turn after its wait) happens at once.
    void setClock(std::function<qint64()> nowUs) { clock = std::move(nowUs); }
    void clockMoved();

    void ask(ClientSession *client, Lumatrol::ReplyKind query);
    SendResult send(const QByteArray &commandText);
    // Setting commands queued so far, ever: a Status reply announced with settingsBefore below a client's
    // count predates that client's last setting.
    quint64 settingsQueuedCount() const { return settingsQueued; }
    // The clients waiting for the answer to a Status query of their own.
    QSet<const ClientSession *> clientsAwaitingStatus() const;

signals:
    // Every reply that answered a query, decoded, with its frame without the start byte (the collector's
    // form).
    void replyReceived(const Lumatrol::DecodedReply &reply);
    // A query the unit left unanswered.
    void queryUnanswered();
    // A Status reply (the whole frame) with settings the clients have not been shown, from a query that left
    // after settingsBefore setting commands had been queued; the clients in answered had it as their answer.
    void settingsAnnounced(const QByteArray &frame, quint64 settingsBefore,
                           const QVector<ClientSession *> &answered);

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
        // A frame had begun arriving when the query left: the next one to complete is not its answer, unless
        // a start byte came after startBytesAtSend.
        bool frameUnderway = false;
        quint64 startBytesAtSend = 0;
        // A Status reply to announce whatever settings it shows (the one after the link came up).
        bool announce = false;
    };

    void linkUp();
    void linkDown();
    void queueQuery(Lumatrol::ReplyKind query, const QVector<Waiter> &waiters, bool announce = false);
    Request *joinableRequest(Lumatrol::ReplyKind query);
    void sendNext();
    // How long the next query must wait before it may go to the unit; 0 when it may go now.
    qint64 waitBeforeSendingUs(const Request &next, qint64 nowUs) const;
    void unitBytes(const QByteArray &bytes);
    void frameArrived(const QByteArray &frame);
    bool takenForLateReply(Lumatrol::ReplyKind kind);
    void logDroppedFrame(const QString &why, const QByteArray &frame);
    void replyTimedOut();
    static void forgo(const Request &request);
    void askStatusToAnnounce();
    void announceSettings(const Request &answered, const QByteArray &frame);

    UnitConnection *link;
    std::function<qint64()> clock;
    Lumatrol::FrameCollector collector;
    ReplyCache cache;
    std::deque<Request> queue;
    std::optional<Request> inFlight;
    quint64 settingsQueued = 0; // ever, for the Status cache
    int settingsWaiting = 0;
    // The settingsBefore of the last Status reply announced: settings up to there have been shown.
    quint64 settingsShown = 0;
    QTimer announceTimer;
    bool sending = false;
    bool readingUnit = false;
    qint64 lastUnitBytesUs = 0;
    // A setting command went to the unit after the last query did.
    bool settingSinceQuery = false;
    // Queries given up on whose replies may still come, by kind: until when a frame is taken for one.
    std::map<Lumatrol::ReplyKind, qint64> lateUntilUs;
    QTimer replyTimer;
    QTimer waitTimer;
    LogThrottle timeoutLog{1, 10000};
    LogThrottle lateLog{1, 10000};
    LogThrottle strayLog{1, 10000};
};

} // namespace Hub
