#pragma once

#include "alarms/unitalarms.h"
#include "ctl/commandrun.h"
#include "ctl/options.h"
#include "protocol/replies.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Ctl
{

// lumatrolctl check: one answer for a monitoring system. Reads the unit's identity and settings, then its
// measurement at the panel's pace for the alarm delay, and prints one line in the manner of monitoring
// plugins ("LUMATROL OK - text | figures") with their exit status. -w and -c judge the deviation of the last
// reading; without either, a deviation beyond the band that is not out of lock yet is a warning.
class CheckCommand : public CommandRun
{
    Q_OBJECT

public:
    CheckCommand(const Alarms::Settings &settings, const CheckOptions &thresholds, UnitSession *session,
                 QObject *parent = nullptr);
    void start() override;

private:
    void replied(const QByteArray &frame);
    void poll();
    void verdict();
    void answer(int code, const QString &text, const QString &figures = QString());
    // The code and text -w and -c give the deviation; OK and empty within both.
    int judgeDeviation(double deviation, QString *text) const;

    enum class Step { Identity, Settings, Readings };
    Step step = Step::Identity;
    Alarms::UnitAlarms alarms;
    CheckOptions thresholds;
    QString unit;
    Lumatrol::MeasReply last;
    int readings = 0;
    QElapsedTimer watching;
    QTimer pollTimer;
};

} // namespace Ctl
