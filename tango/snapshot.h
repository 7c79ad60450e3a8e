#pragma once

#include "protocol/replies.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace TangoServer
{

// The device's state as Tango clients see it.
enum class UnitState {
    Init,  // connecting, or connected and waiting for the unit's first reading
    On,    // the unit answers with status 0, in lock
    Alarm, // the unit answers, but reports a status other than 0 or is out of lock
    Fault, // the link is down or the unit silent
};

// One Meas reply, with all of its fields.
struct Readout {
    double opticalV = 0;
    int rfLevelPct = 0;
    int phaseDeg = 0;
    char status = '0';
    qint64 timeUs = 0; // when it arrived, in microseconds since the epoch
};

// What the device knows about its unit at one moment; the Tango layer reads nothing else.
struct UnitSnapshot {
    quint64 sequence = 0; // numbered by the board that publishes it
    UnitState state = UnitState::Init;
    QString status;   // why the device is in its state, one line per reason
    QString unitName; // the unit's address or device path
    // The link is up and the unit answers: what follows is current. Otherwise it is the last that was known
    // since the link came up, or nothing.
    bool live = false;
    QString identity; // as the unit identified itself, printable ASCII; empty until it did
    qint64 identityTimeUs = 0;
    std::optional<Readout> reading;
    quint64 readings = 0; // readings since the start, so a reader sees a new one
    std::optional<Lumatrol::StatusReply> settings;
    qint64 settingsTimeUs = 0;
    quint64 settingsReplies = 0; // Status replies since the start
    // By the shared alarm rules: the set point the optical level is held at (none in open loop or while not
    // known), and whether it is out of lock.
    std::optional<double> opticalSetPointV;
    bool outOfLock = false;
};

} // namespace TangoServer
