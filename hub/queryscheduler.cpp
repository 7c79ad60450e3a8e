#include "hub/queryscheduler.h"

#include "hub/clientsession.h"
#include "hub/unitconnection.h"
#include "protocol/commands.h"

using Lumatrol::ReplyKind;

namespace Hub
{

namespace
{
QByteArray queryLine(ReplyKind query)
{
    namespace Command = Lumatrol::Command;
    switch (query) {
    case ReplyKind::Identity:
        return Command::line(Command::identify());
    case ReplyKind::Status:
        return Command::line(Command::status());
    case ReplyKind::Meas:
        return Command::line(Command::meas());
    case ReplyKind::Other:
        break;
    }
    // A setting command has no fixed line; its request carries the client's own text.
    return QByteArray();
}

QString queryName(ReplyKind query)
{
    return QString::fromLatin1(queryLine(query).trimmed());
}
} // namespace

QueryScheduler::QueryScheduler(UnitConnection *link, QObject *parent)
    : QObject(parent), link(link), clock(monotonicUs)
{
    replyTimer.setSingleShot(true);
    waitTimer.setSingleShot(true);
    waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer, &QTimer::timeout, this, &QueryScheduler::replyTimedOut);
    connect(&waitTimer, &QTimer::timeout, this, &QueryScheduler::sendNext);
    announceTimer.setSingleShot(true);
    connect(&announceTimer, &QTimer::timeout, this, &QueryScheduler::askStatusToAnnounce);
    connect(link, &UnitConnection::up, this, &QueryScheduler::linkUp);
    connect(link, &UnitConnection::down, this, &QueryScheduler::linkDown);
    connect(link, &UnitConnection::received, this, &QueryScheduler::unitBytes);
    connect(link, &UnitConnection::drained, this, &QueryScheduler::sendNext);
}

void QueryScheduler::clockMoved()
{
    if (inFlight && clock() - inFlight->sentAtUs >= qint64(replyTimeoutMs) * 1000)
        replyTimedOut();
    else
        sendNext();
}

void QueryScheduler::ask(ClientSession *client, ReplyKind query)
{
    if (!link->isUp())
        return;
    const QByteArray cached = cache.fresh(query, clock(), settingsQueued);
    // A reading this client has had already would show twice in its records: it waits for the next one.
    const bool seenIt = query == ReplyKind::Meas && client->lastReading() == cache.measReading();
    if (!cached.isEmpty() && !seenIt) {
        if (query == ReplyKind::Meas)
            client->setLastReading(cache.measReading());
        client->answer(client->expectAnswer(), cached);
        return;
    }
    const Waiter waiter{client, client->expectAnswer()};
    if (Request *request = joinableRequest(query)) {
        request->waiters.append(waiter);
        return;
    }
    queueQuery(query, {waiter});
}

QueryScheduler::SendResult QueryScheduler::send(const QByteArray &commandText)
{
    if (!link->isUp())
        return SendResult::UnitDown;
    if (settingsWaiting >= maxQueuedSettings)
        return SendResult::QueueFull;
    Request setting;
    setting.line = Lumatrol::Command::line(QString::fromLatin1(commandText));
    queue.push_back(setting);
    ++settingsQueued;
    ++settingsWaiting;
    // Not restarted by later settings: a steady stream of them is announced at the timer's pace.
    if (!announceTimer.isActive())
        announceTimer.start(announceAfterSettingMs);
    sendNext();
    return SendResult::Queued;
}

void QueryScheduler::askStatusToAnnounce()
{
    if (!link->isUp() || settingsShown >= settingsQueued || joinableRequest(ReplyKind::Status))
        return;
    queueQuery(ReplyKind::Status, {});
}

QSet<const ClientSession *> QueryScheduler::clientsAwaitingStatus() const
{
    QSet<const ClientSession *> awaiting;
    auto addWaiters = [&awaiting](const Request &request) {
        if (request.query != ReplyKind::Status)
            return;
        for (const Waiter &waiter : request.waiters) {
            if (waiter.client)
                awaiting.insert(waiter.client.data());
        }
    };
    if (inFlight)
        addWaiters(*inFlight);
    for (const Request &request : queue)
        addWaiters(request);
    return awaiting;
}

void QueryScheduler::announceSettings(const Request &answered, const QByteArray &frame)
{
    if (!answered.announce && answered.settingsBefore <= settingsShown)
        return;
    settingsShown = qMax(settingsShown, answered.settingsBefore);
    QVector<ClientSession *> answeredClients;
    for (const Waiter &waiter : answered.waiters) {
        if (waiter.client)
            answeredClients.append(waiter.client);
    }
    emit settingsAnnounced(frame, answered.settingsBefore, answeredClients);
}

void QueryScheduler::queueQuery(ReplyKind query, const QVector<Waiter> &waiters, bool announce)
{
    Request request;
    request.query = query;
    request.announce = announce;
    request.line = queryLine(query);
    request.waiters = waiters;
    request.settingsBefore = settingsQueued;
    queue.push_back(request);
    sendNext();
}

// A Status reply answers a later Status query only when no setting command was queued in between.
QueryScheduler::Request *QueryScheduler::joinableRequest(ReplyKind query)
{
    auto joinable = [&](const Request &request) {
        return request.query == query &&
               (query != ReplyKind::Status || request.settingsBefore == settingsQueued);
    };
    // The pointer leads into inFlight or the queue, so it is good only until the next sendNext()
    // or link event; ask() uses it at once.
    if (inFlight && joinable(*inFlight))
        return &*inFlight;
    for (Request &request : queue) {
        if (joinable(request))
            return &request;
    }
    return nullptr;
}

void QueryScheduler::sendNext()
{
    // Writing to the link can report bytes written, or the link's loss, before it returns; that must not
    // start a second pass over the queue inside this one. While the unit's bytes are being taken, the rest
    // of them arrived before anything could be sent: the queue waits until they are all taken.
    if (sending || readingUnit)
        return;
    sending = true;
    while (!queue.empty() && link->isUp() && link->unsentBytes() <= maxUnitBacklogBytes) {
        Request &next = queue.front();
        if (next.query == ReplyKind::Other) {
            const QByteArray line = next.line;
            queue.pop_front();
            --settingsWaiting;
            settingSinceQuery = true;
            link->write(line);
            continue;
        }
        if (inFlight)
            break; // the reply or its time-out calls again
        const qint64 nowUs = clock();
        const qint64 waitUs = waitBeforeSendingUs(next, nowUs);
        if (waitUs > 0) {
            // A wait started for another head of the queue may be longer than this one needs.
            const int waitMs = int((waitUs + 999) / 1000);
            if (!waitTimer.isActive() || waitTimer.remainingTime() > waitMs)
                waitTimer.start(waitMs);
            break;
        }
        lateUntilUs.erase(next.query);
        if (next.query == ReplyKind::Meas)
            cache.measSent(nowUs);
        next.sentAtUs = nowUs;
        settingSinceQuery = false;
        next.frameUnderway = collector.inFrame() || !collector.buffer().isEmpty();
        next.startBytesAtSend = collector.startBytesTaken();
        inFlight = std::move(next);
        queue.pop_front();
        const QByteArray line = inFlight->line;
        replyTimer.start(replyTimeoutMs);
        link->write(line);
    }
    sending = false;
}

qint64 QueryScheduler::waitBeforeSendingUs(const Request &next, qint64 nowUs) const
{
    // The longest of up to three waits counts: for a late reply of this kind, for the pace of
    // readings, and for the unit to fall quiet after a setting. With 300 ms, 40 ms and 10 ms left,
    // the query waits 300 ms.
    qint64 waitUs = 0;
    const auto late = lateUntilUs.find(next.query);
    if (late != lateUntilUs.end())
        waitUs = late->second - nowUs;
    if (next.query == ReplyKind::Meas)
        waitUs = qMax(waitUs, cache.measWaitUs(nowUs));
    if (settingSinceQuery && lastUnitBytesUs > 0)
        waitUs = qMax(waitUs, lastUnitBytesUs + qint64(quietAfterSettingMs) * 1000 - nowUs);
    return qMax<qint64>(0, waitUs);
}

void QueryScheduler::unitBytes(const QByteArray &bytes)
{
    lastUnitBytesUs = clock();
    readingUnit = true;
    collector.feed(bytes, [this](QByteArray &collected) {
        frameArrived(collected);
        collected.clear(); // every frame on its own: nothing of one stays in front of the next
    });
    readingUnit = false;
    sendNext();
}

void QueryScheduler::frameArrived(const QByteArray &frame)
{
    const ReplyKind kind = Lumatrol::replyKind(frame);
    // A frame that was underway when the query left answers nothing, unless a start byte came since.
    if (inFlight && inFlight->frameUnderway && collector.startBytesTaken() == inFlight->startBytesAtSend) {
        inFlight->frameUnderway = false;
        logDroppedFrame(QStringLiteral("unit sent a frame begun before the query it would answer, dropped"),
                        frame);
        return;
    }
    if (takenForLateReply(kind))
        return;
    if (!inFlight || inFlight->query != kind) {
        logDroppedFrame(QStringLiteral("unit sent a frame nobody asked for, dropped"), frame);
        return;
    }
    replyTimer.stop();
    const Request answered = std::move(*inFlight);
    inFlight.reset();
    const QByteArray wholeFrame = QByteArray(1, '\0') + frame;
    cache.store(kind, wholeFrame, answered.sentAtUs, answered.settingsBefore);
    for (const Waiter &waiter : answered.waiters) {
        if (!waiter.client)
            continue;
        if (kind == ReplyKind::Meas)
            waiter.client->setLastReading(cache.measReading());
        waiter.client->answer(waiter.place, wholeFrame);
    }
    if (kind == ReplyKind::Status)
        announceSettings(answered, wholeFrame);
    emit replyReceived(Lumatrol::decodeReply(frame));
    sendNext();
}

// The late reply of a query given up on: dropped, and the next query of its kind may go.
bool QueryScheduler::takenForLateReply(ReplyKind kind)
{
    const auto late = lateUntilUs.find(kind);
    if (late == lateUntilUs.end())
        return false;
    const bool inTime = late->second > clock();
    lateUntilUs.erase(late);
    if (!inTime)
        return false;
    int leftOut = 0;
    if (lateLog.admit(clock() / 1000, &leftOut))
        Log::write(
            QStringLiteral("unit answered \"%1\" after it was given up; the late reply is dropped%2")
                .arg(queryName(kind))
                .arg(leftOut ? QStringLiteral(" (%1 more late replies since)").arg(leftOut) : QString()));
    return true;
}

void QueryScheduler::logDroppedFrame(const QString &why, const QByteArray &frame)
{
    int leftOut = 0;
    if (strayLog.admit(clock() / 1000, &leftOut))
        Log::write(QStringLiteral("%1: %2%3")
                       .arg(why, Log::quoted(frame))
                       .arg(leftOut ? QStringLiteral(" (and %1 more since)").arg(leftOut) : QString()));
}

void QueryScheduler::replyTimedOut()
{
    if (!inFlight)
        return;
    const Request unanswered = std::move(*inFlight);
    inFlight.reset();
    forgo(unanswered);
    lateUntilUs[unanswered.query] = clock() + qint64(lateReplyMs) * 1000;
    int leftOut = 0;
    if (timeoutLog.admit(clock() / 1000, &leftOut))
        Log::write(QStringLiteral("unit did not answer \"%1\" within %2 ms%3")
                       .arg(queryName(unanswered.query))
                       .arg(replyTimeoutMs)
                       .arg(leftOut ? QStringLiteral(" (%1 more queries unanswered since)").arg(leftOut)
                                    : QString()));
    emit queryUnanswered();
    sendNext();
}

void QueryScheduler::forgo(const Request &request)
{
    for (const Waiter &waiter : request.waiters) {
        if (waiter.client)
            waiter.client->forgo(waiter.place);
    }
}

void QueryScheduler::linkUp()
{
    collector.clear();
    cache.clear();
    settingSinceQuery = false;
    lateUntilUs.clear();
    queueQuery(ReplyKind::Identity, {});
    queueQuery(ReplyKind::Status, {}, true);
}

void QueryScheduler::linkDown()
{
    replyTimer.stop();
    waitTimer.stop();
    announceTimer.stop();
    int unsentSettings = 0;
    if (inFlight)
        forgo(*inFlight);
    inFlight.reset();
    // Taken out first: a client given up on may leave at once.
    std::deque<Request> dropped;
    dropped.swap(queue);
    for (const Request &request : dropped) {
        if (request.query == ReplyKind::Other)
            ++unsentSettings;
        forgo(request);
    }
    settingsWaiting = 0;
    collector.clear();
    cache.clear();
    settingSinceQuery = false;
    lateUntilUs.clear();
    if (unsentSettings > 0)
        Log::write(QStringLiteral("%1 setting command(s) not sent: the unit went down").arg(unsentSettings));
}

} // namespace Hub
