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
    return QByteArray();
}

QString queryName(ReplyKind query)
{
    return QString::fromLatin1(queryLine(query).trimmed());
}
} // namespace

QueryScheduler::QueryScheduler(UnitConnection *link, QObject *parent) : QObject(parent), link(link)
{
    replyTimer.setSingleShot(true);
    paceTimer.setSingleShot(true);
    paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer, &QTimer::timeout, this, &QueryScheduler::replyTimedOut);
    connect(&paceTimer, &QTimer::timeout, this, &QueryScheduler::sendNext);
    connect(link, &UnitConnection::up, this, &QueryScheduler::linkUp);
    connect(link, &UnitConnection::down, this, &QueryScheduler::linkDown);
    connect(link, &UnitConnection::received, this, &QueryScheduler::unitBytes);
    connect(link, &UnitConnection::drained, this, &QueryScheduler::sendNext);
}

void QueryScheduler::ask(ClientSession *client, ReplyKind query)
{
    if (!link->isUp())
        return;
    const QByteArray cached = cache.fresh(query, monotonicUs(), settingsQueued);
    if (!cached.isEmpty()) {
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
    setting.line = commandText + "\r\n";
    queue.push_back(setting);
    ++settingsQueued;
    ++settingsWaiting;
    sendNext();
    return SendResult::Queued;
}

void QueryScheduler::queueQuery(ReplyKind query, const QVector<Waiter> &waiters)
{
    Request request;
    request.query = query;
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
    // start a second pass over the queue inside this one.
    if (sending)
        return;
    sending = true;
    while (!queue.empty() && link->isUp() && link->unsentBytes() <= maxUnitBacklogBytes) {
        Request &next = queue.front();
        if (next.query == ReplyKind::Other) {
            const QByteArray line = next.line;
            queue.pop_front();
            --settingsWaiting;
            link->write(line);
            continue;
        }
        if (inFlight)
            break; // the reply or its time-out calls again
        const qint64 nowUs = monotonicUs();
        if (next.query == ReplyKind::Meas) {
            const qint64 waitUs = cache.measWaitUs(nowUs);
            if (waitUs > 0) {
                if (!paceTimer.isActive())
                    paceTimer.start(int((waitUs + 999) / 1000));
                break;
            }
            cache.measSent(nowUs);
        }
        next.sentAtUs = nowUs;
        inFlight = std::move(next);
        queue.pop_front();
        const QByteArray line = inFlight->line;
        replyTimer.start(replyTimeoutMs);
        link->write(line);
    }
    sending = false;
}

void QueryScheduler::unitBytes(const QByteArray &bytes)
{
    collector.feed(bytes, [this](QByteArray &collected) {
        frameArrived(collected);
        collected.clear(); // every frame on its own: nothing of one stays in front of the next
    });
}

void QueryScheduler::frameArrived(const QByteArray &frame)
{
    const ReplyKind kind = Lumatrol::replyKind(frame);
    if (!inFlight || inFlight->query != kind) {
        int leftOut = 0;
        if (strayLog.admit(monotonicMs(), &leftOut))
            Log::write(QStringLiteral("unit sent a frame nobody asked for, dropped: %1%2")
                           .arg(Log::quoted(frame))
                           .arg(leftOut ? QStringLiteral(" (and %1 more since)").arg(leftOut) : QString()));
        return;
    }
    replyTimer.stop();
    const Request answered = std::move(*inFlight);
    inFlight.reset();
    const QByteArray wholeFrame = QByteArray(1, '\0') + frame;
    cache.store(kind, wholeFrame, answered.sentAtUs, answered.settingsBefore);
    for (const Waiter &waiter : answered.waiters) {
        if (waiter.client)
            waiter.client->answer(waiter.place, wholeFrame);
    }
    emit replyReceived(kind, frame);
    sendNext();
}

void QueryScheduler::replyTimedOut()
{
    if (!inFlight)
        return;
    const Request unanswered = std::move(*inFlight);
    inFlight.reset();
    forgo(unanswered);
    int leftOut = 0;
    if (timeoutLog.admit(monotonicMs(), &leftOut))
        Log::write(QStringLiteral("unit did not answer \"%1\" within %2 ms%3")
                       .arg(queryName(unanswered.query))
                       .arg(replyTimeoutMs)
                       .arg(leftOut ? QStringLiteral(" (%1 more queries unanswered since)").arg(leftOut)
                                    : QString()));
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
    queueQuery(ReplyKind::Identity, {});
    queueQuery(ReplyKind::Status, {});
}

void QueryScheduler::linkDown()
{
    replyTimer.stop();
    paceTimer.stop();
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
    if (unsentSettings > 0)
        Log::write(QStringLiteral("%1 setting command(s) not sent: the unit went down").arg(unsentSettings));
}

} // namespace Hub
