#include "ctl/unitsession.h"

#include "ctl/exitcodes.h"
#include "protocol/commands.h"
#include "protocol/refusal.h"
#include "protocol/unit.h"
#include "recording/reading.h"
#include "unitlink/seriallink.h"
#include "unitlink/tcplink.h"

namespace Ctl
{

namespace
{
// Closing drops DTR, and some USB serial devices discard what they have not read yet when it drops; the last
// line gets a moment to be taken in first.
constexpr int serialCloseDelayMs = 50;

// The link returned has no parent yet; the constructor takes ownership. Only TCP gets a connect
// timeout, which the link itself keeps, not the session's timer.
UnitLink::Link *linkTo(const LinkTarget &target, int timeoutMs)
{
    if (target.isSerial())
        return new UnitLink::SerialLink(target.serialPath);
    auto *tcp = new UnitLink::TcpLink(target.address);
    tcp->setConnectTimeout(timeoutMs);
    return tcp;
}
} // namespace

UnitSession::UnitSession(const LinkTarget &target, int timeoutMs, QObject *parent)
    : QObject(parent), linkTarget(target), timeoutMs(timeoutMs), link(linkTo(target, timeoutMs))
{
    link->setParent(this);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &UnitSession::timedOut);
    connect(link, &UnitLink::Link::up, this, [this] {
        if (!ended)
            emit opened();
    });
    connect(link, &UnitLink::Link::openFailed, this, &UnitSession::openFailed);
    connect(link, &UnitLink::Link::down, this, &UnitSession::linkDown);
    connect(link, &UnitLink::Link::received, this, &UnitSession::readReplies);
}

UnitSession::~UnitSession()
{
    // The link is a child, so it is deleted by the QObject destructor, after this class's members
    // are gone. Disconnecting first keeps its last signals from reaching them.
    link->disconnect(this);
}

void UnitSession::open()
{
    link->open();
}

void UnitSession::openFailed(UnitLink::Failure failure, const QString &reason)
{
    const QString where = linkTarget.describe();
    switch (failure) {
    case UnitLink::Failure::Refused:
        fail(ExitCode::linkFailed, QStringLiteral("%1 %2").arg(where, reason));
        return;
    case UnitLink::Failure::HostNotFound:
        fail(ExitCode::linkFailed, QStringLiteral("%1: %2").arg(linkTarget.address.host, reason));
        return;
    case UnitLink::Failure::TimedOut:
        fail(ExitCode::linkFailed, QStringLiteral("%1 did not accept a connection within %2 ms: unreachable?")
                                       .arg(where)
                                       .arg(timeoutMs));
        return;
    default:
        fail(ExitCode::linkFailed, QStringLiteral("%1: %2").arg(where, reason));
        return;
    }
}

void UnitSession::linkDown(const QString &reason)
{
    // During close() the link going down is the expected outcome, so it leads to closed() and not
    // to lost() and failed().
    if (closing) {
        finishClosing();
        return;
    }
    if (!ended)
        emit lost(reason);
    fail(ExitCode::linkFailed, QStringLiteral("link to %1 lost: %2").arg(linkTarget.describe(), reason));
}

void UnitSession::ask(const QString &command, Lumatrol::ReplyKind kind)
{
    // The wait is set up before the command is written. There is one slot for it: a second ask()
    // replaces the first and restarts the timer.
    awaitedCommand = command;
    awaitedKind = kind;
    awaiting = true;
    waitingFor = Waiting::Reply;
    timer.start(timeoutMs);
    send(command);
}

void UnitSession::timedOut()
{
    switch (waitingFor) {
    case Waiting::Nothing:
        return;
    case Waiting::Reply:
        fail(ExitCode::unitSilent, QStringLiteral("the unit did not answer \"%1\" within %2 ms%3")
                                       .arg(awaitedCommand)
                                       .arg(timeoutMs)
                                       .arg(silenceHint()));
        return;
    case Waiting::Closing:
        // If abort() reports the link as down, linkDown() has already finished the closing, and
        // the call below does nothing.
        link->abort();
        finishClosing();
        return;
    }
}

void UnitSession::send(const QString &command)
{
    if (!ended)
        link->write(Lumatrol::Command::line(command));
}

QString UnitSession::silenceHint() const
{
    if (linkTarget.isSerial())
        return QString();
    return QStringLiteral(" (%1)").arg(QLatin1String(Lumatrol::oneTcpClientHint));
}

void UnitSession::readReplies(const QByteArray &bytes)
{
    const qint64 arrived = Recording::nowNs();
    QList<QByteArray> frames;
    collector.feed(bytes, [&](QByteArray &frame) {
        frames.append(frame);
        frame.clear();
    });
    // Frames behind the one awaited in the same delivery left the unit before it could have seen the next
    // request, so none of them answers it.
    bool answered = false;
    for (const QByteArray &frame : qAsConst(frames)) {
        if (ended || closing)
            return;
        const Lumatrol::ReplyKind kind = Lumatrol::replyKind(frame);
        if (awaiting && !answered && kind == awaitedKind) {
            answered = true;
            awaiting = false;
            waitingFor = Waiting::Nothing;
            timer.stop();
            emit replied(frame, arrived);
        } else if (kind == Lumatrol::ReplyKind::Status) {
            emit unaskedStatus(frame);
        } else if (kind == Lumatrol::ReplyKind::Other) {
            if (const std::optional<Lumatrol::Refusal> refusal = Lumatrol::refusal(frame))
                emit refused(refusal->command, refusal->reason);
        }
    }
}

void UnitSession::close()
{
    if (closing || ended)
        return;
    closing = true;
    awaiting = false;
    waitingFor = Waiting::Closing;
    timer.start(timeoutMs);
    // A link that is not up may have nothing to report, so finishClosing() is queued for the event
    // loop; it does nothing if the session has ended by then.
    if (!link->isUp()) {
        link->abort();
        QTimer::singleShot(0, this, &UnitSession::finishClosing);
        return;
    }
    if (!linkTarget.isSerial()) {
        link->close(timeoutMs); // writes what is pending first
        return;
    }
    // With nothing pending, no write is left to bring allWritten, so the delay starts right away.
    if (link->unsentBytes() == 0) {
        closeWhenWritten();
        return;
    }
    connect(link, &UnitLink::Link::allWritten, this, &UnitSession::closeWhenWritten);
}

void UnitSession::closeWhenWritten()
{
    // The closing timer keeps running during the delay: with a timeout of 30 ms it fires before
    // these 50 ms are over and ends the session, and the check then skips the close.
    QTimer::singleShot(serialCloseDelayMs, this, [this] {
        if (!ended)
            link->close(timeoutMs);
    });
}

void UnitSession::finishClosing()
{
    if (ended)
        return;
    ended = true;
    timer.stop();
    emit closed();
}

void UnitSession::fail(int exitCode, const QString &message)
{
    if (ended)
        return;
    // The flag is set and the link disconnected before abort(), so that a down signal from it
    // cannot come back as a second failure. failed() goes out last, when hasEnded() is already
    // true.
    ended = true;
    awaiting = false;
    timer.stop();
    link->disconnect(this);
    link->abort();
    emit failed(exitCode, message);
}

} // namespace Ctl
