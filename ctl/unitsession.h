#pragma once

#include "ctl/options.h"
#include "protocol/framecollector.h"
#include "protocol/replies.h"

#include <QObject>
#include <QTimer>

namespace UnitLink
{
class Link;
enum class Failure;
} // namespace UnitLink

namespace Ctl
{

// One conversation with the unit over TCP or a serial port: opens the link, sends command lines, and hands
// out the reply each request waits for. Everything runs from the event loop; --timeout bounds the connection
// and every wait for a reply. A failure ends the session with an exit status and a one-line message.
class UnitSession : public QObject
{
    Q_OBJECT

public:
    UnitSession(const LinkTarget &target, int timeoutMs, QObject *parent = nullptr);
    ~UnitSession() override;

    void open();
    // Sends the command and waits for a reply of that kind; replies of other kinds are passed over.
    void ask(const QString &command, Lumatrol::ReplyKind kind);
    // Sends a command that gets no reply.
    void send(const QString &command);
    // Closes the link once what was written has left; closed() follows.
    void close();

    const LinkTarget &target() const { return linkTarget; }
    // Closed or failed: nothing more comes from it.
    bool hasEnded() const { return ended; }

signals:
    void opened();
    // The reply asked for: its frame (reply text and end byte) and when it arrived, in ns since the epoch.
    void replied(const QByteArray &frame, qint64 arrivedNs);
    // lumatrol-hub did not pass a setting command on (Lumatrol::refusalFrame), for this reason.
    void refused(const QString &command, const QString &reason);
    // A Status reply that answers no question of this session's: lumatrol-hub tells every client that reads
    // settings of a change made by another.
    void unaskedStatus(const QByteArray &frame);
    // The link went down by itself, for this reason; failed() follows.
    void lost(const QString &reason);
    void failed(int exitCode, const QString &message);
    void closed();

private:
    void openFailed(UnitLink::Failure failure, const QString &reason);
    void linkDown(const QString &reason);
    void readReplies(const QByteArray &bytes);
    void timedOut();
    void closeWhenWritten();
    void fail(int exitCode, const QString &message);
    void finishClosing();
    QString silenceHint() const;

    LinkTarget linkTarget;
    int timeoutMs;
    UnitLink::Link *link;
    Lumatrol::FrameCollector collector;
    enum class Waiting { Nothing, Reply, Closing };
    QTimer timer; // bounds the wait for whichever of them comes next
    Waiting waitingFor = Waiting::Nothing;
    QString awaitedCommand;
    Lumatrol::ReplyKind awaitedKind = Lumatrol::ReplyKind::Other;
    bool awaiting = false;
    bool closing = false;
    bool ended = false;
};

} // namespace Ctl
