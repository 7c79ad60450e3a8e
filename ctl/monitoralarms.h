#pragma once

#include "alarms/alarmsignals.h"

#include <QTimer>

namespace Ctl
{

// monitor --alarms: the rules every program shares, fed with what monitor learns of the unit. Monitor asks at
// its --interval, which may be longer than the silence limit, so the unit is silent only when a question goes
// unanswered for that long, never because nothing was asked.
class MonitorAlarms : public Alarms::AlarmSignals
{
    Q_OBJECT

public:
    explicit MonitorAlarms(const Alarms::Settings &settings, QObject *parent = nullptr);

    // A question went out; left unanswered for the silence limit, the unit is silent.
    void asked();
    // The answer: a Status reply with the set points, or a reading.
    void replied(const Lumatrol::DecodedReply &reply);
    void linkLost(const QString &reason);

private:
    QTimer silence;
};

} // namespace Ctl
