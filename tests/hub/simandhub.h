#pragma once

#include "tests/hub/hubprocess.h"
#include "tests/sim/simprocess.h"

#include <QStringList>

#include <memory>

// A simulator and the hub in front of it, started afresh by each test of a suite that needs both.
class SimAndHub
{
protected:
    SimAndHub(const QString &simAddress, const QString &hubAddress) : simAt(simAddress), hubAt(hubAddress) {}

    bool startBoth(const QStringList &simArguments = {}, const QStringList &hubArguments = {})
    {
        sim = std::make_unique<SimProcess>(simAt);
        hub = std::make_unique<HubProcess>(hubAt);
        return sim->start(simArguments) && hub->start(QStringList{"--unit", simAt} + hubArguments);
    }

    // The hub's exit status (0 when none was started); both are gone afterwards.
    int stopBoth()
    {
        const int status = hub ? hub->stop() : 0;
        hub.reset();
        sim.reset();
        return status;
    }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<HubProcess> hub;

private:
    QString simAt;
    QString hubAt;
};
