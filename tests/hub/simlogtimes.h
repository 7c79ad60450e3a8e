#pragma once

#include "tests/sim/simprocess.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The time stamps of the simulator's log lines that contain the text, in milliseconds.
inline QList<qint64> logTimes(const SimProcess &sim, const QString &containing)
{
    QList<qint64> times;
    for (const QString &line : sim.logLines(containing)) {
        const QDateTime time = QDateTime::fromString(line.section(' ', 0, 0), Qt::ISODateWithMs);
        if (time.isValid())
            times.append(time.toMSecsSinceEpoch());
    }
    return times;
}

// The most of the given times that fall into any one window of a second. The simulator stamps a line when it
// reads it, so a query sent on time can be stamped late by a busy machine: a window a little shorter than a
// second (by the jitter allowed) keeps a delayed line from counting as an eleventh query in a second.
inline int mostInOneSecond(const QList<qint64> &times, int jitterMs = 50)
{
    int most = 0;
    for (int first = 0, last = 0; first < times.size(); ++first) {
        while (last < times.size() && times[last] - times[first] < 1000 - jitterMs)
            ++last;
        most = qMax(most, last - first);
    }
    return most;
}
