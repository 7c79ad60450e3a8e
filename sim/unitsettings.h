#pragma once

#include <QtGlobal>

namespace Sim
{

// What the unit remembers between commands; Status reports it back.
struct UnitSettings {
    bool closedLoop = true;
    bool firstOrder = true;
    int propGain = 50;         // percent
    int intGain = 20;          // percent
    int opticalSetPoint = 250; // hundredths of a volt
    int rfSetPoint = 75;       // percent, closed loop: level the loop starts from
    int rfGain = 40;           // percent, open loop: the RF level itself
    int phaseSetPoint = 90;    // degrees
    int phaseGain = 15;        // tenths of a percent
    qint64 frequencyHz = 80000000;
    int amplitude = 512;
    int tune = 0; // percent, 0 = off; Status shows only whether it is on
};

} // namespace Sim
