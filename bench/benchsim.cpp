/*
 * Starts the simulator through ServerProcess, which does the waiting and the stopping, and accepts
 * loopback addresses only.
 */
#include "bench/benchsim.h"

#include <cstdio>

namespace Bench
{

static QString simBinary()
{
    // A non-empty environment variable wins over the path built in at compile time, so another
    // simulator can be measured without a rebuild.
    const QString fromEnvironment = qEnvironmentVariable("LUMATROL_SIM");
    return fromEnvironment.isEmpty() ? QStringLiteral(LUMATROL_SIM_PATH) : fromEnvironment;
}

bool SimProcess::start(const QString &loopbackAddress, const QStringList &extraArguments)
{
    if (!loopbackAddress.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "not a loopback address: %s\n", qPrintable(loopbackAddress));
        return false;
    }
    return process.start(simBinary(),
                         QStringList{QStringLiteral("--address"), loopbackAddress} + extraArguments,
                         "listening on");
}

} // namespace Bench
