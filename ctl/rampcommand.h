#pragma once

#include "alarms/unitalarms.h"
#include "ctl/commandrun.h"
#include "ctl/options.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Ctl
{

// ramp NAME TO [--step S] [--rate UNITS_PER_S]: from the value the unit reports, towards TO in steps of the
// control's resolution (or S), one line per step at the rate given, each followed by a Meas reading that the
// alarm rules judge. Stops at once, saying where, on an alarm (out of lock, a unit status other than 0), on a
// setting the hub refuses, on a lost link or silent unit, and on SIGINT or SIGTERM.
class RampCommand : public CommandRun
{
    Q_OBJECT

public:
    RampCommand(const RampOptions &options, const Alarms::Settings &alarmSettings, UnitSession *session,
                QObject *parent = nullptr);
    void start() override;
    void stop(int signalNumber) override;

private:
    void replied(const QByteArray &frame);
    void startFrom(const QByteArray &statusFrame);
    void judge(const QByteArray &measFrame);
    void stepDue();
    // "ramp optical: stopped at 2.73 V (from 2.50 V towards 3.50 V): WHY"
    QString stoppedAt(const QString &why) const;
    qint64 nowMs() const;

    RampOptions options;
    Alarms::UnitAlarms alarms;
    QTimer stepTimer;
    QElapsedTimer clock;
    enum class Step { Settings, Readings };
    Step step = Step::Settings;
    qint64 from = 0;
    qint64 current = 0; // the last value sent (the unit's own before the first step)
    int stepsSent = 0;
};

} // namespace Ctl
