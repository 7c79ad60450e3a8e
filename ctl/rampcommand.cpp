#include "ctl/rampcommand.h"

#include "ctl/exitcodes.h"
#include "ctl/unitsession.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "setpoints/setpoints.h"

#include <QDateTime>

#include <csignal>

namespace Ctl
{

RampCommand::RampCommand(const RampOptions &options, const Alarms::Settings &alarmSettings,
                         UnitSession *session, QObject *parent)
    : CommandRun(session, parent), options(options), alarms(Alarms::unpaced(alarmSettings))
{
    stepTimer.setSingleShot(true);
    connect(&stepTimer, &QTimer::timeout, this, &RampCommand::stepDue);
}

qint64 RampCommand::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void RampCommand::start()
{
    connect(session, &UnitSession::failed, this, [this](int exitCode, const QString &message) {
        finish(exitCode, stepsSent ? stoppedAt(message) : message);
    });
    connect(session, &UnitSession::refused, this, [this](const QString &, const QString &reason) {
        finish(ExitCode::refused, stoppedAt(QStringLiteral("refused by lumatrol-hub: ") + reason));
    });
    connect(session, &UnitSession::opened, this, [this] {
        alarms.linkUp(nowMs());
        session->ask(Lumatrol::Command::status(), Lumatrol::ReplyKind::Status);
    });
    connect(session, &UnitSession::replied, this, &RampCommand::replied);
    session->open();
}

void RampCommand::replied(const QByteArray &frame)
{
    if (step == Step::Settings)
        startFrom(frame);
    else
        judge(frame);
}

void RampCommand::startFrom(const QByteArray &statusFrame)
{
    const Lumatrol::StatusReply status = Lumatrol::decodeStatusReply(statusFrame);
    const std::optional<qint64> reported = options.setPoint->reported(status);
    if (!reported) {
        finish(ExitCode::incompleteReply,
               QStringLiteral("ramp %1: the unit's Status reply ended before its %1 field; not started")
                   .arg(options.setPoint->name));
        return;
    }
    from = current = *reported;
    alarms.statusReply(nowMs(), status);
    step = Step::Readings;
    clock.start();
    // A reading first: a unit already in alarm gets no step at all.
    session->ask(Lumatrol::Command::meas(), Lumatrol::ReplyKind::Meas);
}

void RampCommand::judge(const QByteArray &measFrame)
{
    alarms.measReply(nowMs(), Lumatrol::decodeMeasReply(measFrame));
    for (const Alarms::Kind kind : {Alarms::Kind::OutOfLock, Alarms::Kind::UnitStatus}) {
        if (alarms.isActive(kind)) {
            finish(ExitCode::rampStopped, stoppedAt(alarms.activeTexts().join(QLatin1String("; "))));
            return;
        }
    }
    if (current == options.targetSteps) {
        if (printOrFail(
                QStringLiteral("%1 %2\n").arg(options.setPoint->name, options.setPoint->describe(current))))
            finish(ExitCode::ok);
        return;
    }
    // Each step is due at its own time from the start, so the spacing holds however long a reading takes.
    const qint64 dueMs = qint64(double(stepsSent) * options.intervalMs);
    stepTimer.start(int(qMax<qint64>(0, dueMs - clock.elapsed())));
}

void RampCommand::stepDue()
{
    const qint64 left = options.targetSteps - current;
    const qint64 stride = qMin(qAbs(left), options.stepSteps);
    current += left < 0 ? -stride : stride;
    const QString line = options.setPoint->command(current);
    session->send(line);
    ++stepsSent;
    alarms.settingSent(nowMs(), line);
    session->ask(Lumatrol::Command::meas(), Lumatrol::ReplyKind::Meas);
}

void RampCommand::stop(int signalNumber)
{
    if (!finishing)
        printError(stoppedAt(
            QStringLiteral("stopped by %1")
                .arg(signalNumber == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"))));
    stepTimer.stop();
    CommandRun::stop(signalNumber);
}

QString RampCommand::stoppedAt(const QString &why) const
{
    const SetPoints::SetPoint &setPoint = *options.setPoint;
    return QStringLiteral("ramp %1: stopped at %2 (from %3 towards %4): %5")
        .arg(setPoint.name, setPoint.describe(current), setPoint.describe(from),
             setPoint.describe(options.targetSteps), why);
}

} // namespace Ctl
