#include "sim/unit.h"

#include "sim/replies.h"

namespace Sim
{

namespace
{
constexpr int stepMs = int(Plant::stepSeconds * 1000);
// Catch up after a stall, but not with a burst of more than a second of plant time.
constexpr int maxCatchUpSteps = 100;
// Run the plant this long before serving, so the first readouts already hold the set point.
constexpr int warmUpSteps = 300;
} // namespace

Unit::Unit(quint32 seed, char forcedStatus, QObject *parent)
    : QObject(parent), plant(seed), forcedStatus(forcedStatus)
{
    plant.restartLoop(settings);
    for (int i = 0; i < warmUpSteps; ++i)
        plant.step(settings);

    stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&stepTimer, &QTimer::timeout, this, &Unit::advance);
    stepTimer.start(stepMs);
    clock.start();
}

void Unit::apply(const Command &command)
{
    const bool wasClosed = settings.closedLoop;
    applySetting(command, settings);
    if (settings.closedLoop && !wasClosed)
        plant.restartLoop(settings);
}

QByteArray Unit::statusText() const
{
    return Replies::statusText(settings);
}

QByteArray Unit::measText() const
{
    const char status = forcedStatus ? forcedStatus : plant.statusByte();
    return Replies::measText(status, plant.opticalHundredths(), plant.rfPercent(), plant.phaseDegrees());
}

void Unit::advance()
{
    const qint64 due = clock.elapsed() / stepMs;
    if (due - stepsTaken > maxCatchUpSteps)
        stepsTaken = due - maxCatchUpSteps;
    for (; stepsTaken < due; ++stepsTaken)
        plant.step(settings);
}

} // namespace Sim
