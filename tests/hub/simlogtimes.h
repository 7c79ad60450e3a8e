#pragma once

#include "simprocess.h"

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

// The most of the given times that fall into any one window of a second.
inline int mostInOneSecond(const QList<qint64> &times)
{
    int most = 0;
    for (int first = 0, last = 0; first < times.size(); ++first) {
        while (last < times.size() && times[last] - times[first] < 1000)
            ++last;
        most = qMax(most, last - first);
    }
    return most;
}
