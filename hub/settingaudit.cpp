#include "hub/settingaudit.h"

#include "hub/hublog.h"
#include "setpoints/setpoints.h"

namespace Hub
{

namespace
{
const QString notReadBack = QStringLiteral("not read back");
const QString notKnown = QStringLiteral("not known");
} // namespace

SettingAudit::SettingAudit(QObject *parent) : QObject(parent) {}

void SettingAudit::statusSeen(const Lumatrol::StatusReply &status)
{
    lastStatus = status;
}

QString SettingAudit::valueShown(const QString &setting) const
{
    const SetPoints::SetPoint *setPoint = SetPoints::findSetPoint(setting);
    if (!setPoint)
        return QString();
    if (!setPoint->verifiable())
        return notReadBack;
    const std::optional<qint64> steps = lastStatus ? setPoint->reported(*lastStatus) : std::nullopt;
    return steps ? setPoint->describe(*steps) : notKnown;
}

Recording::SettingRecord SettingAudit::start(const QString &client, const QString &host,
                                             const QByteArray &line) const
{
    Recording::SettingRecord record;
    record.timeNs = Recording::nowNs();
    record.client = client;
    record.host = host;
    record.line = QString::fromLatin1(line);
    const SetPoints::SetPoint *setPoint = SetPoints::setPointOfLine(record.line);
    record.setting = setPoint ? setPoint->name : QString();
    record.before = valueShown(record.setting);
    return record;
}

void SettingAudit::passed(const QString &client, const QString &host, const QByteArray &line, quint64 number)
{
    waiting.push_back({start(client, host, line), number});
    if (int(waiting.size()) > maxWaiting) {
        finish(waiting.front().record, notKnown);
        waiting.pop_front();
    }
}

void SettingAudit::refused(const QString &client, const QString &host, const QByteArray &line,
                           const QString &reason)
{
    Recording::SettingRecord record = start(client, host, line);
    record.refused = reason;
    finish(record, record.before);
}

void SettingAudit::settingsAnnounced(const QByteArray &frame, quint64 settingsBefore)
{
    lastStatus = Lumatrol::decodeStatusReply(frame);
    while (!waiting.empty() && waiting.front().number <= settingsBefore) {
        Recording::SettingRecord record = waiting.front().record;
        waiting.pop_front();
        finish(record, valueShown(record.setting));
    }
}

void SettingAudit::finish(Recording::SettingRecord record, const QString &after)
{
    record.after = after;
    emit recorded(record);
}

QString auditLogLine(const Recording::SettingRecord &record)
{
    const QString change =
        record.setting.isEmpty()
            ? QString()
            : QStringLiteral(" (%1 %2 -> %3)").arg(record.setting, record.before, record.after);
    if (!record.refused.isEmpty())
        return QStringLiteral("setting refused from %1: %2%3: %4")
            .arg(record.client, Log::quoted(record.line.toLatin1()), change, record.refused);
    return QStringLiteral("setting from %1: %2%3")
        .arg(record.client, Log::quoted(record.line.toLatin1()), change);
}

} // namespace Hub
