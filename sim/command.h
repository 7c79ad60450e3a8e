#pragma once

#include "sim/unitsettings.h"

#include <QByteArray>
#include <QString>

namespace Sim
{

// One command line from the panel, parsed and checked but not yet applied.
struct Command {
    enum Kind { Invalid, Identify, QueryStatus, QueryMeas, Setting };

    Kind kind = Invalid;
    QString problem; // why an Invalid line was refused
    // For settings: the field to change and its new value.
    enum Field {
        OpticalSetPoint,
        RfSetPoint,
        RfGain,
        PhaseSetPoint,
        PropGain,
        IntGain,
        Frequency,
        Amplitude,
        PhaseGain,
        Tune,
        Loop,
        Beam
    };
    Field field = OpticalSetPoint;
    qint64 value = 0;
};

Command parseCommand(const QByteArray &line);
void applySetting(const Command &command, UnitSettings &settings);

} // namespace Sim
