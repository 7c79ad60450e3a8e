#include "panel/ui/snapshotactions.h"

#include "panel/session.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "recording/reading.h"
#include "setpoints/setpoints.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

namespace Panel
{

namespace
{
constexpr int statusFields = 12;
const QString fileFilter = QStringLiteral("Settings snapshots (*.json);;All files (*)");

// "optical: 3.10 V -> 2.50 V", or for a set point the unit does not report "phase: -> 90 deg (not read
// back)".
QString changeText(const ::SetPoints::RestoreLine &line, const Lumatrol::StatusReply &status)
{
    const ::SetPoints::SetPoint &setPoint = *::SetPoints::findSetPoint(line.setting);
    const QString wanted = setPoint.describe(*::SetPoints::stepsOfLine(setPoint, line.line));
    if (!setPoint.verifiable())
        return QObject::tr("%1: -> %2 (not read back)").arg(line.setting, wanted);
    const std::optional<qint64> now = setPoint.reported(status);
    return QStringLiteral("%1: %2 -> %3")
        .arg(line.setting, now ? setPoint.describe(*now) : QObject::tr("not reported"), wanted);
}
} // namespace

SnapshotActions::SnapshotActions(Session *session, QWidget *window)
    : QObject(window), session(session), window(window)
{
    setObjectName(QStringLiteral("snapshotActions"));
    statusWait.setSingleShot(true);
    connect(&statusWait, &QTimer::timeout, this, [this] {
        pending = Pending::Nothing;
        emit message(tr("No settings from the unit within %1 s").arg(statusWaitMs / 1000));
    });
    connect(session, &Session::identityReceived, this,
            [this](const QByteArray &identity) { unit = Recording::unitFromIdentity(identity); });
    connect(session, &Session::statusReceived, this, &SnapshotActions::settingsArrived);
}

void SnapshotActions::chooseAndSave()
{
    const QString chosen = QFileDialog::getSaveFileName(window, tr("Save settings"), QString(), fileFilter);
    if (!chosen.isEmpty())
        save(chosen);
}

void SnapshotActions::chooseAndRestore()
{
    const QString chosen =
        QFileDialog::getOpenFileName(window, tr("Restore settings"), QString(), fileFilter);
    if (!chosen.isEmpty())
        restore(chosen);
}

void SnapshotActions::save(const QString &file)
{
    path = file;
    askForSettings(Pending::Save);
}

// The file is read and checked whole before the unit is asked anything.
void SnapshotActions::restore(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        emit message(tr("Cannot read %1: %2").arg(file, in.errorString()));
        return;
    }
    const ::SetPoints::SnapshotFile read =
        ::SetPoints::readSnapshot(in.read(::SetPoints::snapshotFileLimitBytes + 1));
    if (!read.snapshot) {
        emit message(tr("Not restored, %1: %2").arg(QFileInfo(file).fileName(), read.problem));
        return;
    }
    path = file;
    toRestore = *read.snapshot;
    askForSettings(Pending::Restore);
}

void SnapshotActions::askForSettings(Pending action)
{
    if (!session->ethernetConnected() && !session->serialConnected()) {
        emit message(tr("Connect to the unit first"));
        return;
    }
    pending = action;
    statusWait.start(statusWaitMs);
    session->send(Lumatrol::Command::status());
}

void SnapshotActions::settingsArrived(const Lumatrol::StatusReply &status)
{
    const Pending action = std::exchange(pending, Pending::Nothing);
    if (action == Pending::Nothing)
        return;
    statusWait.stop();
    if (status.fieldsRead < statusFields) {
        emit message(tr("The unit's settings came cut short; try again"));
        return;
    }
    // Out of the reply's handling: the window's echo suppression lasts until the reply has been handled, and
    // a dialog must not run inside it.
    QTimer::singleShot(0, this, [this, action, status] {
        if (action == Pending::Save)
            saveNow(status);
        else
            restoreNow(status);
    });
}

// The set points the unit does not report are kept as this panel last sent them, if it did.
void SnapshotActions::saveNow(const Lumatrol::StatusReply &status)
{
    ::SetPoints::Snapshot snapshot = ::SetPoints::snapshotOf(unit, status, QDateTime::currentDateTimeUtc());
    for (auto it = snapshot.notReadBack.begin(); it != snapshot.notReadBack.end(); ++it) {
        const ::SetPoints::SetPoint &setPoint = *::SetPoints::findSetPoint(it.key());
        const QString keyword = setPoint.command(setPoint.maximum).section(QLatin1Char(' '), 0, 0);
        it.value() = ::SetPoints::stepsOfLine(setPoint, session->lastSent(keyword));
    }
    const QByteArray json = ::SetPoints::snapshotJson(snapshot);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        emit message(tr("Cannot save to %1: %2").arg(path, file.errorString()));
        return;
    }
    emit message(tr("Settings saved to %1").arg(path));
}

void SnapshotActions::restoreNow(const Lumatrol::StatusReply &status)
{
    const QVector<::SetPoints::RestoreLine> plan = ::SetPoints::restorePlan(toRestore, status);
    if (plan.isEmpty()) {
        emit message(tr("The unit has the settings of %1 already").arg(QFileInfo(path).fileName()));
        return;
    }
    QStringList changes;
    for (const ::SetPoints::RestoreLine &line : plan)
        changes << changeText(line, status);
    QMessageBox ask(QMessageBox::Question, tr("Restore settings"),
                    tr("Change these settings of the unit to those of %1?").arg(QFileInfo(path).fileName()),
                    QMessageBox::Yes | QMessageBox::Cancel, window);
    ask.setObjectName(QStringLiteral("restoreConfirmation"));
    ask.setInformativeText(changes.join(QLatin1Char('\n')));
    ask.setDefaultButton(QMessageBox::Cancel);
    if (ask.exec() != QMessageBox::Yes) {
        emit message(tr("Nothing restored"));
        return;
    }
    if (!session->ethernetConnected() && !session->serialConnected()) {
        emit message(tr("The link went down; nothing restored"));
        return;
    }
    for (const ::SetPoints::RestoreLine &line : plan)
        session->send(line.line);
    // The controls follow the unit's settings.
    session->send(Lumatrol::Command::status());
    emit message(tr("%n setting(s) restored from %1", nullptr, plan.size()).arg(QFileInfo(path).fileName()));
}

} // namespace Panel
