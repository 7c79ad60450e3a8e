#include "sim/plant.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace Sim
{

namespace
{
// Lags of the RF driver, the optical response and the phase shifter.
constexpr double rfLagSeconds = 0.03;
constexpr double opticalLagSeconds = 0.1;
constexpr double phaseLagSeconds = 0.25;
// Controller gains at 100 %.
constexpr double fullPropGain = 20.0; // percent RF per volt
constexpr double fullIntGain = 600.0; // percent RF per volt second
constexpr double detectorNoiseVolts = 0.004;
constexpr double phaseNoiseDegrees = 0.15;
// The loop reports an error once the RF has been pinned this long with the set point still out of reach.
constexpr double giveUpSeconds = 1.0;
constexpr double holdToleranceVolts = 0.05;
// The share of the light that passes a blocked beam path.
constexpr double blockedTransmission = 0.3;

double follow(double value, double target, double lagSeconds)
{
    return value + (target - value) * (Plant::stepSeconds / lagSeconds);
}

// Share of the light sent into the first order at a given RF level.
double diffractionEfficiency(double rfPercent)
{
    const double s = std::sin(M_PI / 2.0 * rfPercent / 100.0);
    return s * s;
}
} // namespace

Plant::Plant(quint32 seed) : random(seed) {}

void Plant::restartLoop(const UnitSettings &settings)
{
    integral = settings.rfSetPoint;
    saturatedSeconds = 0.0;
}

void Plant::step(const UnitSettings &settings)
{
    measured = std::max(0.0, optical + noise(detectorNoiseVolts));
    const double error = settings.opticalSetPoint / 100.0 - measured;

    if (settings.closedLoop) {
        const double kp = fullPropGain * settings.propGain / 100.0;
        const double ki = fullIntGain * settings.intGain / 100.0;
        const double unclamped = kp * error + integral;
        // Integrate only while that does not push further into a limit, so the loop recovers at once.
        const bool pinnedHigh = unclamped >= 100.0 && error > 0.0;
        const bool pinnedLow = unclamped <= 0.0 && error < 0.0;
        if (!pinnedHigh && !pinnedLow)
            integral = std::clamp(integral + ki * error * stepSeconds, 0.0, 100.0);
        drive = std::clamp(kp * error + integral, 0.0, 100.0);

        if ((pinnedHigh || pinnedLow) && std::abs(error) > holdToleranceVolts)
            saturatedSeconds += stepSeconds;
        else
            saturatedSeconds = 0.0;
        holding = saturatedSeconds <= giveUpSeconds;
    } else {
        drive = settings.rfGain;
        saturatedSeconds = 0.0;
        holding = true;
    }

    rf = follow(rf, drive, rfLagSeconds);
    const double transmission = beamBlocked ? blockedTransmission : 1.0;
    optical = follow(optical, maxOpticalVolts * transmission * diffractionEfficiency(rf), opticalLagSeconds);
    phase = follow(phase, settings.phaseSetPoint, phaseLagSeconds) + noise(phaseNoiseDegrees);
}

int Plant::opticalHundredths() const
{
    return std::clamp(int(std::lround(measured * 100.0)), 0, 999);
}

int Plant::rfPercent() const
{
    return std::clamp(int(std::lround(rf)), 0, 100);
}

int Plant::phaseDegrees() const
{
    return std::clamp(int(std::lround(phase)), 0, 999);
}

char Plant::statusByte() const
{
    return holding ? '0' : '1';
}

double Plant::noise(double sigma)
{
    return std::normal_distribution<double>(0.0, sigma)(random);
}

} // namespace Sim
