#include "hub/alarmwatch.h"

#include "hub/hublog.h"

namespace Hub
{

AlarmWatch::AlarmWatch(const Alarms::Settings &settings, QObject *parent)
    : AlarmSignals(Alarms::unpaced(settings), parent)
{
    ticks.setInterval(250);
    connect(&ticks, &QTimer::timeout, this, &AlarmWatch::tick);
    connect(this, &AlarmWatch::alarmChanged, this, [](const Alarms::Transition &t) {
        Log::write((t.active ? QStringLiteral("alarm: ") : QStringLiteral("alarm over: ")) + t.text);
    });
}

void AlarmWatch::unitUp()
{
    linkUp();
    ticks.start();
}

void AlarmWatch::unitDown(const QString &reason)
{
    ticks.stop();
    linkDown(reason);
}

} // namespace Hub
