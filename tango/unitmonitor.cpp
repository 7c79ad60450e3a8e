#include "tango/unitmonitor.h"

#include "protocol/commands.h"
#include "protocol/unit.h"
#include "tango/unitboard.h"
#include "unitlink/link.h"
#include "unitlink/tcplink.h"

#include <QStringList>

#include <chrono>

namespace TangoServer
{

namespace
{
// The time a reply arrived, as its attributes carry it: the system's clock, which a client compares with its
// own.
qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString nextAttempt(int ms)
{
    return QStringLiteral("next attempt in %1 s").arg(ms / 1000.0);
}
} // namespace

UnitMonitor::UnitMonitor(UnitLink::Link *link, UnitBoard *board, const Alarms::Settings &alarmSettings,
                         QObject *parent)
    : QObject(parent), link(link, this), board(board), pollTimer(this), alarms(alarmSettings),
      overTcp(qobject_cast<UnitLink::TcpLink *>(link) != nullptr)
{
    clock.start();
    current.unitName = this->link.name();
    pollTimer.setInterval(Lumatrol::pollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &UnitMonitor::poll);
    connect(&this->link, &UnitLink::KeptLink::up, this, &UnitMonitor::linkUp);
    connect(&this->link, &UnitLink::KeptLink::unreachable, this, &UnitMonitor::linkUnreachable);
    connect(&this->link, &UnitLink::KeptLink::down, this, &UnitMonitor::linkDown);
    connect(&this->link, &UnitLink::KeptLink::received, this, &UnitMonitor::bytesArrived);
}

void UnitMonitor::start()
{
    // Gives the board the unit's name and a connecting state before any attempt has ended.
    publish();
    link.start();
}

bool UnitMonitor::sendSetting(const QString &command)
{
    // Only to a unit that answers, as the snapshot's "live" has it.
    if (!link.isUp() || alarms.isActive(Alarms::Kind::UnitSilent))
        return false;
    send(command);
    alarms.settingSent(clock.elapsed(), command);
    send(Lumatrol::Command::status());
    pollsSinceStatus = 0;
    return true;
}

void UnitMonitor::send(const QString &command)
{
    link.write(Lumatrol::Command::line(command));
}

void UnitMonitor::linkUp()
{
    linkProblem.clear();
    lastFailure.clear();
    forgetTheUnit();
    alarms.linkUp(clock.elapsed());
    emit logLine(QStringLiteral("unit up %1").arg(link.name()));
    send(Lumatrol::Command::identify());
    send(Lumatrol::Command::status());
    pollsSinceStatus = 0;
    pollTimer.start();
    publish();
}

void UnitMonitor::linkUnreachable(const QString &reason, int nextAttemptMs)
{
    linkProblem =
        QStringLiteral("cannot reach %1: %2; %3").arg(link.name(), reason, nextAttempt(nextAttemptMs));
    // An absent unit fails the same way every time: the log says so once, not every ten seconds.
    if (reason != lastFailure)
        emit logLine(linkProblem);
    lastFailure = reason;
    publish();
}

void UnitMonitor::linkDown(const QString &reason, int nextAttemptMs)
{
    const QString why = reason.isEmpty() ? QStringLiteral("closed") : reason;
    linkProblem = QStringLiteral("link to %1 lost: %2; %3").arg(link.name(), why, nextAttempt(nextAttemptMs));
    emit logLine(QStringLiteral("unit down %1: %2; %3").arg(link.name(), why, nextAttempt(nextAttemptMs)));
    pollTimer.stop();
    // Drops a frame the break cut off, which would otherwise run into the first bytes of the next
    // link.
    collector.clear();
    // The alarm rules get the reason as it came, even when empty, not the word put in for the log.
    alarms.linkDown(clock.elapsed(), reason);
    forgetTheUnit();
    publish();
}

// A link that comes or goes may lead to another unit, or to the same one changed meanwhile.
void UnitMonitor::forgetTheUnit()
{
    // The counts of readings and settings replies stay, so a reader that compares them does not
    // see them go back.
    current.identity.clear();
    current.reading.reset();
    current.settings.reset();
}

void UnitMonitor::bytesArrived(const QByteArray &bytes)
{
    collector.feed(bytes, [this](QByteArray &collected) {
        frameArrived(collected);
        collected.clear(); // every frame on its own: nothing of one stays in front of the next
    });
}

void UnitMonitor::frameArrived(const QByteArray &frame)
{
    const qint64 now = clock.elapsed();
    switch (Lumatrol::replyKind(frame)) {
    case Lumatrol::ReplyKind::Identity:
        current.identity = Lumatrol::printableText(Lumatrol::identityText(frame));
        current.identityTimeUs = nowUs();
        break;
    case Lumatrol::ReplyKind::Status: {
        const Lumatrol::StatusReply settings = Lumatrol::decodeStatusReply(frame);
        current.settings = settings;
        current.settingsTimeUs = nowUs();
        ++current.settingsReplies;
        alarms.statusReply(now, settings);
        break;
    }
    case Lumatrol::ReplyKind::Meas: {
        const Lumatrol::MeasReply meas = Lumatrol::decodeMeasReply(frame);
        // A reading cut short is no reading: every readout comes from the same one.
        if (!Alarms::UnitAlarms::isWholeReading(meas))
            return;
        current.reading = Readout{meas.optical / 100.0, meas.rfLevel, meas.phase, meas.status, nowUs()};
        ++current.readings;
        alarms.measReply(now, meas);
        break;
    }
    case Lumatrol::ReplyKind::Other:
        return;
    }
    publish();
}

void UnitMonitor::poll()
{
    send(Lumatrol::Command::meas());
    // With pollsPerStatus at 10, polls one to nine ask for a reading alone and the tenth asks for
    // the settings too.
    if (++pollsSinceStatus >= pollsPerStatus) {
        send(Lumatrol::Command::status());
        pollsSinceStatus = 0;
    }
    // The silence alarm runs out between readings.
    if (!alarms.tick(clock.elapsed()).isEmpty())
        publish();
}

void UnitMonitor::publish()
{
    using Alarms::Kind;
    const QString unit = current.identity.isEmpty()
                             ? current.unitName
                             : QStringLiteral("%1 at %2").arg(current.identity, current.unitName);
    const bool silent = alarms.isActive(Kind::UnitSilent);
    current.live = link.isUp() && !silent;
    const Alarms::SetPointTracker &setPoints = alarms.setPoints();
    current.opticalSetPointV = setPoints.known() && setPoints.closedLoop()
                                   ? std::optional<double>(setPoints.opticalV())
                                   : std::nullopt;
    current.outOfLock = alarms.isActive(Kind::OutOfLock);
    if (!link.isUp()) {
        current.state = linkProblem.isEmpty() ? UnitState::Init : UnitState::Fault;
        current.status =
            linkProblem.isEmpty() ? QStringLiteral("connecting to %1").arg(link.name()) : linkProblem;
    } else if (silent) {
        current.state = UnitState::Fault;
        current.status = QStringLiteral("%1: %2").arg(unit, alarms.activeTexts().join(QStringLiteral("; ")));
        // A unit that took the connection and never said a word is most likely busy with another client.
        if (overTcp && current.identity.isEmpty() && !current.reading)
            current.status += QStringLiteral(" (%1)").arg(QLatin1String(Lumatrol::oneTcpClientHint));
    } else if (!current.reading) {
        current.state = UnitState::Init;
        current.status =
            QStringLiteral("connected to %1, waiting for the unit's first reading").arg(link.name());
    } else if (alarms.isActive(Kind::OutOfLock) || alarms.isActive(Kind::UnitStatus)) {
        current.state = UnitState::Alarm;
        current.status = QStringLiteral("%1: %2").arg(unit, alarms.activeTexts().join(QStringLiteral("; ")));
    } else {
        current.state = UnitState::On;
        current.status = QStringLiteral("%1: unit status 0").arg(unit);
    }
    board->publish(current);
}

} // namespace TangoServer
