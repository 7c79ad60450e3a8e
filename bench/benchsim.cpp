#include "benchsim.h"

#include "benchpanel.h"

#include <cstdio>

namespace Bench
{

static QString simBinary()
{
    const QString fromEnvironment = qEnvironmentVariable("LUMATROL_SIM");
    return fromEnvironment.isEmpty() ? QStringLiteral(LUMATROL_SIM_PATH) : fromEnvironment;
}

SimProcess::~SimProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
}

bool SimProcess::start(const QString &loopbackAddress, const QStringList &extraArguments)
{
    const QString binary = simBinary();
    if (!loopbackAddress.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "not a loopback address: %s\n", qPrintable(loopbackAddress));
        return false;
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(binary, QStringList{QStringLiteral("--address"), loopbackAddress} + extraArguments);
    QByteArray said;
    const bool ready = waitUntil(
        [&] {
            said += process.readAllStandardError();
            return said.contains("listening on") || process.state() == QProcess::NotRunning;
        },
        5000);
    if (!ready || !said.contains("listening on")) {
        std::fprintf(stderr, "the simulator did not start: %s\n", said.constData());
        return false;
    }
    return true;
}

} // namespace Bench
