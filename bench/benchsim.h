#pragma once

#include "bench/benchprocess.h"

#include <QStringList>

// lumatrol-sim as a process of its own on one loopback address, so its CPU time is not the panel's.
namespace Bench
{

class SimProcess
{
public:
    // Starts the simulator on address:2101 and waits until it listens.
    bool start(const QString &loopbackAddress, const QStringList &extraArguments = {});
    qint64 pid() const { return process.pid(); }

private:
    ServerProcess process;
};

} // namespace Bench
