#pragma once

#include "alarms/unitalarms.h"
#include "ctl/commandrun.h"
#include "protocol/replies.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Ctl
{

// lumatrolctl check: one answer for a monitoring system. Reads the unit's identity and settings, then its
// measurement at the panel's pace for the alarm delay, and prints one line in the manner of monitoring
// plugins ("LUMATROL OK - text | figures") with their exit status.
class CheckCommand : public CommandRun
{
    Q_OBJECT

public:
    CheckCommand(const Alarms::Settings &settings, UnitSession *session, QObject *parent = nullptr);
    void start() override;

private:
    void replied(const QByteArray &frame);
    void poll();
    void verdict();
    void answer(int code, const QString &text, const QString &figures = QString());

    enum class Step { Identity, Settings, Readings };
    Step step = Step::Identity;
    Alarms::UnitAlarms alarms;
    QString unit;
    Lumatrol::MeasReply last;
    int readings = 0;
    QElapsedTimer watching;
    QTimer pollTimer;
};

} // namespace Ctl
