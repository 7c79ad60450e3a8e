#include "ctl/monitoralarms.h"

namespace Ctl
{

MonitorAlarms::MonitorAlarms(const Alarms::Settings &settings, QObject *parent)
    : AlarmSignals(Alarms::unpaced(settings), parent)
{
    silence.setSingleShot(true);
    silence.setInterval(int(settings.silentMs));
    connect(&silence, &QTimer::timeout, this, &MonitorAlarms::unanswered);
}

// A new question restarts the limit. At 0 no timer runs, since it would fire at once.
void MonitorAlarms::asked()
{
    if (silence.interval() > 0)
        silence.start();
}

void MonitorAlarms::replied(const Lumatrol::DecodedReply &reply)
{
    silence.stop();
    replyReceived(reply);
}

void MonitorAlarms::linkLost(const QString &reason)
{
    silence.stop();
    linkDown(reason);
}

} // namespace Ctl
