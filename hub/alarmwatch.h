#pragma once

#include "alarms/alarmsignals.h"

#include <QTimer>

namespace Hub
{

// The alarms of the unit behind the hub, by the rules every program shares, from what passes through: the
// replies its clients asked for, the settings they sent, the queries the unit left unanswered and the link.
// The hub asks the unit for nothing more for them; a unit nobody asks about is not silent. Each start and end
// is one log line with the values.
class AlarmWatch : public Alarms::AlarmSignals
{
    Q_OBJECT

public:
    explicit AlarmWatch(const Alarms::Settings &settings, QObject *parent = nullptr);

    // The link, and with it the ticks: while it is up, the out-of-lock delay may run out between readings.
    void unitUp();
    void unitDown(const QString &reason);

private:
    QTimer ticks;
};

} // namespace Hub
