// Linked only into the benchmark's copy of the panel: the system's port list never holds a pseudo-terminal,
// so the benchmark's unit is offered to port discovery after the system's own ports, which are still
// enumerated as usual. LUMATROL_BENCH_UNIT_PORT names the unit's port; unset, discovery sees the system's
// list alone.
#include "panel/link/serialportlist.h"

#include <QCoreApplication>

namespace
{

void offerBenchmarkUnit()
{
    const QString path = qEnvironmentVariable("LUMATROL_BENCH_UNIT_PORT");
    if (path.isEmpty())
        return;
    Panel::setSerialPortSourceForTesting([path] {
        QList<Panel::SerialPortEntry> ports = Panel::systemSerialPorts();
        ports.append({path, QStringLiteral("USB Serial Device"), 0, QString(), QString()});
        return ports;
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(offerBenchmarkUnit)
