#pragma once

#include "sim/unitsettings.h"

#include <random>

namespace Sim
{

// The optics and the controller behind the unit's readouts, advanced in fixed steps.
// No Qt timers here so it can be stepped deterministically.
class Plant
{
public:
    static constexpr double stepSeconds = 0.01;
    static constexpr double maxOpticalVolts = 4.2;

    explicit Plant(quint32 seed);

    void step(const UnitSettings &settings);
    // The loop restarts from the closed-loop RF level, as after a mode change.
    void restartLoop(const UnitSettings &settings);
    // Something in the beam path (a shutter, a misaligned fibre) passes only part of the light: no RF level
    // reaches more than a third of the optical range, so the loop loses a set point above that.
    void setBeamBlocked(bool blocked) { beamBlocked = blocked; }
    bool isBeamBlocked() const { return beamBlocked; }

    int opticalHundredths() const;
    int rfPercent() const;
    int phaseDegrees() const;
    char statusByte() const;

private:
    double noise(double sigma);

    std::mt19937 random;
    double drive = 0.0;    // RF level the controller asks for, percent
    double rf = 0.0;       // RF level reached, percent
    double optical = 0.0;  // volts
    double measured = 0.0; // optical plus detector noise, volts
    double phase = 0.0;    // degrees
    double integral = 0.0; // integrator output, percent
    double saturatedSeconds = 0.0;
    bool holding = true;
    bool beamBlocked = false;
};

} // namespace Sim
