#pragma once

#include "protocol/replies.h"
#include "recording/reading.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace Hub
{

// Who changed what: one record per setting line the hub hands to the unit, with the value before it (from
// the last Status reply) and after it (from the first Status reply asked after it was queued, which the hub
// fetches by itself), and one per refused setting line, with the value it left as it was.
class SettingAudit : public QObject
{
    Q_OBJECT

public:
    // Lines still waiting for a Status reply; beyond this the oldest is recorded without its value after.
    static constexpr int maxWaiting = 1024;

    explicit SettingAudit(QObject *parent = nullptr);

    // A Status reply to any query.
    void statusSeen(const Lumatrol::StatusReply &status);
    // A Status reply (whole frame) asked after settingsBefore setting lines had been queued.
    void settingsAnnounced(const QByteArray &frame, quint64 settingsBefore);
    // The line was queued as the number-th setting line.
    void passed(const QString &client, const QString &host, const QByteArray &line, quint64 number);
    void refused(const QString &client, const QString &host, const QByteArray &line, const QString &reason);

signals:
    void recorded(const Recording::SettingRecord &record);

private:
    struct Waiting {
        Recording::SettingRecord record;
        quint64 number;
    };
    Recording::SettingRecord start(const QString &client, const QString &host, const QByteArray &line) const;
    QString valueShown(const QString &setting) const;
    void finish(Recording::SettingRecord record, const QString &after);

    std::optional<Lumatrol::StatusReply> lastStatus;
    std::deque<Waiting> waiting;
};

// "setting from 127.0.0.5:40312: OpticalSP 310 (optical 2.50 V -> 3.10 V)", the hub's log line for it.
QString auditLogLine(const Recording::SettingRecord &record);

} // namespace Hub
