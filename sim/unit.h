#pragma once

#include "sim/command.h"
#include "sim/plant.h"
#include "sim/unitsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace Sim
{

// The one simulated unit that every link talks to: its settings and its plant, stepped in real time.
class Unit : public QObject
{
    Q_OBJECT

public:
    Unit(quint32 seed, char forcedStatus, QObject *parent = nullptr);

    void apply(const Command &command);
    // Loses the lock (the beam path passes only part of the light) or regains it.
    void setBeamBlocked(bool blocked) { plant.setBeamBlocked(blocked); }
    QByteArray statusText() const;
    QByteArray measText() const;

private:
    void advance();

    UnitSettings settings;
    Plant plant;
    char forcedStatus; // 0: the plant's own
    QTimer stepTimer;
    QElapsedTimer clock;
    qint64 stepsTaken = 0;
};

} // namespace Sim
