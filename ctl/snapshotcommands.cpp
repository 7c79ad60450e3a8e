#include "ctl/snapshotcommands.h"

#include "ctl/exitcodes.h"
#include "ctl/snapshotfile.h"
#include "ctl/unitsession.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "recording/reading.h"

#include <QDateTime>
#include <QSaveFile>

namespace Command = Lumatrol::Command;
using Lumatrol::ReplyKind;

namespace Ctl
{

namespace
{
constexpr int statusFields = 12;

QString cutShort(const QString &command, const Lumatrol::StatusReply &status)
{
    return QStringLiteral("%1: the unit's Status reply ended after field %2 of %3")
        .arg(command)
        .arg(status.fieldsRead)
        .arg(statusFields);
}
} // namespace

SnapshotCommand::SnapshotCommand(const SnapshotOptions &options, UnitSession *session, QObject *parent)
    : CommandRun(session, parent), options(options)
{
}

void SnapshotCommand::start()
{
    connect(session, &UnitSession::failed, this,
            [this](int exitCode, const QString &message) { finish(exitCode, message); });
    connect(session, &UnitSession::opened, this,
            [this] { session->ask(Command::identify(), ReplyKind::Identity); });
    connect(session, &UnitSession::replied, this, [this](const QByteArray &frame) {
        if (std::exchange(identified, true)) {
            write(frame);
            return;
        }
        unit = Recording::unitFromIdentity(Lumatrol::identityText(frame));
        session->ask(Command::status(), ReplyKind::Status);
    });
    session->open();
}

void SnapshotCommand::write(const QByteArray &statusFrame)
{
    const Lumatrol::StatusReply status = Lumatrol::decodeStatusReply(statusFrame);
    if (status.fieldsRead < statusFields) {
        finish(ExitCode::incompleteReply,
               cutShort(QStringLiteral("snapshot"), status) + QStringLiteral("; no file written"));
        return;
    }
    const QByteArray json =
        SetPoints::snapshotJson(SetPoints::snapshotOf(unit, status, QDateTime::currentDateTimeUtc()));
    QSaveFile file(options.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        finish(ExitCode::badFile,
               QStringLiteral("snapshot: cannot write %1: %2").arg(options.path, file.errorString()));
        return;
    }
    finish(ExitCode::ok);
}

SnapshotFileRun::SnapshotFileRun(const QString &command, const SnapshotOptions &options, UnitSession *session,
                                 QObject *parent)
    : CommandRun(session, parent), command(command), options(options)
{
}

void SnapshotFileRun::start()
{
    const LoadedSnapshot loaded = loadSnapshot(command, options.path);
    if (loaded.exitCode != ExitCode::ok) {
        finish(loaded.exitCode, loaded.problem);
        return;
    }
    snapshot = loaded.snapshot;
    connect(session, &UnitSession::failed, this,
            [this](int exitCode, const QString &message) { finish(exitCode, message); });
    connect(session, &UnitSession::opened, this,
            [this] { session->ask(Command::status(), ReplyKind::Status); });
    connect(session, &UnitSession::replied, this, &SnapshotFileRun::statusArrived);
    session->open();
}

RestoreCommand::RestoreCommand(const SnapshotOptions &options, UnitSession *session, QObject *parent)
    : SnapshotFileRun(QStringLiteral("restore"), options, session, parent)
{
}

void RestoreCommand::start()
{
    connect(session, &UnitSession::refused, this, [this](const QString &line, const QString &reason) {
        finish(ExitCode::refused,
               QStringLiteral("restore: %1 refused by lumatrol-hub: %2").arg(line, reason));
    });
    SnapshotFileRun::start();
}

void RestoreCommand::statusArrived(const QByteArray &statusFrame)
{
    if (sent && !options.verify) {
        finish(ExitCode::ok);
        return;
    }
    const Lumatrol::StatusReply status = Lumatrol::decodeStatusReply(statusFrame);
    if (sent) {
        const QVector<SetPoints::Difference> left = SetPoints::differences(snapshot, status);
        QStringList lines;
        for (const SetPoints::Difference &difference : left)
            lines << SetPoints::differenceLine(difference);
        finish(left.isEmpty() ? ExitCode::ok : ExitCode::notTaken,
               left.isEmpty() ? QString()
                              : QStringLiteral("restore --verify: the unit did not take every setting: %1")
                                    .arg(lines.join(QLatin1String("; "))));
        return;
    }
    // A reply cut short leaves the unreported settings to be sent; nothing is known to be in place there.
    const QVector<SetPoints::RestoreLine> plan = SetPoints::restorePlan(snapshot, status);
    QString printed;
    for (const SetPoints::RestoreLine &line : plan) {
        session->send(line.line);
        printed += line.line + QLatin1Char('\n');
    }
    sent = true;
    if (!printOrFail(printed))
        return;
    // As set does: the question behind the lines is answered once the unit has taken them in, and through
    // lumatrol-hub a refusal comes before that answer.
    if (options.verify)
        session->ask(Command::status(), ReplyKind::Status);
    else if (!plan.isEmpty())
        session->ask(Command::identify(), ReplyKind::Identity);
    else
        finish(ExitCode::ok);
}

DiffCommand::DiffCommand(const SnapshotOptions &options, UnitSession *session, QObject *parent)
    : SnapshotFileRun(QStringLiteral("diff"), options, session, parent)
{
}

void DiffCommand::statusArrived(const QByteArray &statusFrame)
{
    const QVector<SetPoints::Difference> found =
        SetPoints::differences(snapshot, Lumatrol::decodeStatusReply(statusFrame), options.tolerances);
    QString printed;
    for (const SetPoints::Difference &difference : found)
        printed += SetPoints::differenceLine(difference) + QLatin1Char('\n');
    if (printOrFail(printed))
        finish(found.isEmpty() ? ExitCode::ok : ExitCode::different);
}

} // namespace Ctl
