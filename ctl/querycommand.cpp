#include "ctl/querycommand.h"

#include "ctl/exitcodes.h"
#include "ctl/replytext.h"
#include "ctl/unitsession.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "recording/reading.h"

namespace Command = Lumatrol::Command;
using Lumatrol::ReplyKind;

namespace Ctl
{

QueryCommand::QueryCommand(const QString &command, bool json, UnitSession *session, QObject *parent)
    : CommandRun(session, parent), command(command), json(json)
{
}

void QueryCommand::start()
{
    // The signals are connected before open(), so that an early failure or opening is not missed.
    connect(session, &UnitSession::failed, this,
            [this](int exitCode, const QString &message) { finish(exitCode, message); });
    connect(session, &UnitSession::opened, this, [this] {
        if (command == QLatin1String("identify"))
            session->ask(Command::identify(), ReplyKind::Identity);
        else if (command == QLatin1String("status"))
            session->ask(Command::status(), ReplyKind::Status);
        else
            session->ask(Command::meas(), ReplyKind::Meas);
    });
    connect(session, &UnitSession::replied, this, &QueryCommand::answer);
    session->open();
}

void QueryCommand::answer(const QByteArray &frame, qint64 arrivedNs)
{
    // These tests must match the ones in start() that chose the question; any other word counts as
    // meas.
    if (command == QLatin1String("identify")) {
        show(ReplyText::identity(Recording::unitFromIdentity(Lumatrol::identityText(frame)), arrivedNs, json),
             ExitCode::ok);
        return;
    }
    if (command == QLatin1String("status")) {
        // A short Status reply is still printed: one that stopped after field 9 shows what was
        // read, then ends with incompleteReply and "field 9 of 12".
        int fieldsRead = 0;
        const QString text = ReplyText::status(frame, arrivedNs, json, &fieldsRead);
        if (fieldsRead < 12)
            show(text, ExitCode::incompleteReply,
                 QStringLiteral("the unit's Status reply ended after field %1 of 12").arg(fieldsRead));
        else
            show(text, ExitCode::ok);
        return;
    }
    const Lumatrol::MeasReply meas = Lumatrol::decodeMeasReply(frame);
    const std::optional<Recording::Reading> reading = Recording::readingFromMeas(meas, arrivedNs, QString());
    // Unlike a short Status, a short Meas reply prints nothing and ends with the message alone.
    if (!reading) {
        finish(ExitCode::incompleteReply,
               QStringLiteral("the unit's Meas reply ended after field %1 of 4").arg(meas.fieldsRead));
        return;
    }
    show(ReplyText::meas(*reading, json), ExitCode::ok);
}

void QueryCommand::show(const QString &text, int exitCode, const QString &error)
{
    if (printOrFail(text))
        finish(exitCode, error);
}

} // namespace Ctl
