#include "ctl/setcommand.h"

#include "ctl/exitcodes.h"
#include "ctl/unitsession.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "setpoints/setpoints.h"

namespace Ctl
{
// The options are copied, but the SetPoint they point to is not; it must outlive this command.
SetCommand::SetCommand(const SetOptions &options, UnitSession *session, QObject *parent)
    : CommandRun(session, parent), options(options)
{
}

void SetCommand::start()
{
    connect(session, &UnitSession::failed, this,
            [this](int exitCode, const QString &message) { finish(exitCode, message); });
    // The question behind the setting is answered only after the line has been taken in; through
    // lumatrol-hub, a refusal of the setting comes before that answer. The identity is asked for without
    // --verify: the hub holds it, and never sends it unasked.
    connect(session, &UnitSession::opened, this, [this] {
        session->send(options.setPoint->command(options.steps));
        if (options.verify)
            session->ask(Lumatrol::Command::status(), Lumatrol::ReplyKind::Status);
        else
            session->ask(Lumatrol::Command::identify(), Lumatrol::ReplyKind::Identity);
    });
    connect(session, &UnitSession::refused, this, [this](const QString &, const QString &reason) {
        finish(ExitCode::refused,
               QStringLiteral("set %1: refused by lumatrol-hub: %2").arg(options.setPoint->name, reason));
    });
    connect(session, &UnitSession::replied, this, [this](const QByteArray &frame) {
        if (options.verify)
            check(frame);
        else
            finish(ExitCode::ok);
    });
    session->open();
}

void SetCommand::check(const QByteArray &statusFrame)
{
    const Lumatrol::StatusReply status = Lumatrol::decodeStatusReply(statusFrame);
    const SetPoints::SetPoint &setPoint = *options.setPoint;
    // No value here means the reply was too short to tell, which is reported apart from a refused
    // value.
    const std::optional<qint64> reported = setPoint.reported(status);
    if (!reported) {
        finish(ExitCode::incompleteReply,
               QStringLiteral("set %1: the unit's Status reply ended before its %1 field; not verified")
                   .arg(setPoint.name));
        return;
    }
    // Both sides are whole steps, so the comparison needs no rounding tolerance: 125 asked and 124
    // reported counts as not taken.
    if (*reported != options.steps) {
        finish(ExitCode::notTaken,
               QStringLiteral("set %1: the unit did not take %2; its settings show %3")
                   .arg(setPoint.name, setPoint.describe(options.steps), setPoint.describe(*reported)));
        return;
    }
    finish(ExitCode::ok);
}

} // namespace Ctl
