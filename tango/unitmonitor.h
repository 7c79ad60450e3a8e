#pragma once

#include "alarms/unitalarms.h"
#include "protocol/framecollector.h"
#include "tango/snapshot.h"
#include "unitlink/keptlink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace TangoServer
{

class UnitBoard;

// The unit as the Tango device keeps it, without Tango: keeps the link up (the hub's waits between attempts),
// asks for the identity and the settings when it comes up, for a reading ten times a second (the panel's
// pace, however many Tango clients read or subscribe) and for the settings once a second and after every
// setting sent, evaluates the alarm rules, and publishes each new picture of the unit to the board. It sends
// a setting only when asked to, at once, and never again later: a link that comes back gets no old settings.
// Runs in the thread of its Qt event loop and never waits there.
class UnitMonitor : public QObject
{
    Q_OBJECT

public:
    // The settings are asked for again after this many readings, so that a setting changed elsewhere (the
    // panel through the hub) shows within a second and the lock alarm compares with the set point in force.
    static constexpr int pollsPerStatus = 10;

    // Takes the link over; publishes to the board, which must outlive it.
    UnitMonitor(UnitLink::Link *link, UnitBoard *board,
                const Alarms::Settings &alarmSettings = Alarms::Settings(), QObject *parent = nullptr);

    // Makes the first attempt to reach the unit now.
    void start();
    // Sends a setting's command line, then asks for the settings. False, with nothing sent, while the link is
    // down or the unit silent: the setting is not kept for later.
    bool sendSetting(const QString &command);

    const UnitSnapshot &snapshot() const { return current; }

signals:
    // One line about the link's coming and going, for the server's log.
    void logLine(const QString &text);

private:
    void linkUp();
    void linkUnreachable(const QString &reason, int nextAttemptMs);
    void linkDown(const QString &reason, int nextAttemptMs);
    void bytesArrived(const QByteArray &bytes);
    void frameArrived(const QByteArray &frame);
    void poll();
    void send(const QString &command);
    void forgetTheUnit();
    void publish();

    UnitLink::KeptLink link;
    UnitBoard *board;
    Lumatrol::FrameCollector collector;
    QTimer pollTimer;
    int pollsSinceStatus = 0;
    Alarms::UnitAlarms alarms;
    QElapsedTimer clock;
    // Why the link is down and when it is tried again; empty before the first attempt has ended.
    QString linkProblem;
    // The unit is reached over TCP, where it may serve one client at a time.
    const bool overTcp;
    QString lastFailure;
    UnitSnapshot current;
};

} // namespace TangoServer
