#pragma once

#include "protocol/replies.h"

#include <QByteArray>

#include <deque>

namespace Hub
{
// The unit's latest answers, and when one may stand in for asking the unit again:
// - the identity ("?") holds for as long as the link stays up;
// - a Meas reading holds for 100 ms, counted from when the query left, so no client gets a reading older
//   than that;
// - the settings ("Status") hold for 100 ms as well, and only while no setting command has been queued for
//   the unit since the query that fetched them: a Status asked after a setting command must show it.
class ReplyCache
{
public:
    static constexpr qint64 freshForUs = 100 * 1000;
    // The unit is asked for Meas ten times a second at most: never twice within 90 ms, never eleven times
    // within 990 ms. The 10 ms of give let a client that polls every 100 ms by a timer of its own, a little
    // early or late each time, have every reading at once: a limit without it would make each late poll
    // hold the next ones back, and the waits would add up.
    static constexpr int measPerSecond = 10;
    static constexpr qint64 measToleranceUs = 10 * 1000;
    static constexpr qint64 measGapUs = 1000 * 1000 / measPerSecond - measToleranceUs;
    static constexpr qint64 measWindowUs = 1000 * 1000 - measToleranceUs;

    // A reply frame (start byte to end byte) to a query that left at sentAtUs, when settingsBefore setting
    // commands had been queued.
    void store(Lumatrol::ReplyKind kind, const QByteArray &frame, qint64 sentAtUs, quint64 settingsBefore);
    // The frame to answer a query of this kind with, or an empty array when the unit must be asked.
    QByteArray fresh(Lumatrol::ReplyKind kind, qint64 nowUs, quint64 settingsQueued) const;
    // Forgets every reply (the link went down); the Meas pacing carries on.
    void clear();

    // The number of the Meas reading held, counted up with every one stored (0 before the first), so a
    // client can be told whether it has had it.
    quint64 measReading() const { return measNumber; }

    void measSent(qint64 nowUs);
    // How long a Meas must wait before it may go to the unit; 0 when it may go now.
    qint64 measWaitUs(qint64 nowUs) const;

private:
    struct Reply {
        QByteArray frame;
        qint64 sentAtUs = 0;
        quint64 settingsBefore = 0;
    };
    Reply identity, status, meas;
    quint64 measNumber = 0;
    // When the last measPerSecond Meas queries left, oldest first; fewer before that many have.
    std::deque<qint64> measSentUs;
};

} // namespace Hub
