#pragma once

#include "alarms/unitalarms.h"
#include "ctl/checkwindow.h"
#include "ctl/commandrun.h"
#include "ctl/options.h"
#include "protocol/replies.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Ctl
{

// lumatrolctl check: one answer for a monitoring system. Reads the unit's identity and settings, then its
// measurement at the panel's pace for the alarm delay, and prints one line in the manner of monitoring
// plugins ("LUMATROL OK - text | figures") with their exit status. The answer rests on the worst reading of
// that window by the alarm rules and by -w and -c, which judge each reading's deviation (without either, a
// deviation beyond the band that is not out of lock yet is a warning): the state, the text and the figures
// of the answer all tell of that one reading, and the figures' thresholds never say worse than the state.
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
    CheckWindow::Judged judged(const Lumatrol::MeasReply &meas) const;
    QString figures(const Lumatrol::MeasReply &meas) const;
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
    CheckWindow window;
    QElapsedTimer watching;
    QTimer pollTimer;
};

} // namespace Ctl
