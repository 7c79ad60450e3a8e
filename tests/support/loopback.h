#pragma once

#include <QString>
#include <QtGlobal>

// The loopback addresses the suites listen on, one block per suite, so that suites running side by side never
// share one (every fake unit and simulator binds port 2101). Taken outside the QtTest suites: 127.0.0.1 by
// the demo, 127.0.0.3 by the click-through, 127.0.0.41 by the Windows build's click-through, 127.0.0.93,
// 127.0.0.199 and 127.0.0.239 by the package check, 127.0.0.94 by the demo's stop check, 127.0.0.200-213 by
// the benchmarks, 127.0.0.219-229 by the Python module's tests (tests/python), 127.0.0.124-125 by the
// monitoring definitions' tests (tests/monitoring), 127.0.0.230-238 by the Tango device's tests (tests/tango:
// simulators, hubs and lumatrol-tango's ORB end points), 127.0.0.240-243 by the Tango device's benchmark,
// 127.0.0.245-248 by the check of the installed packages, 127.0.0.250-251 by the Tango device's conventions
// and database tests (tests/tango).
struct LoopbackBlock {
    int first;
    int size;

    // The n-th address of the block.
    QString operator[](int n) const
    {
        Q_ASSERT(n >= 0 && n < size);
        return QStringLiteral("127.0.0.%1").arg(first + n);
    }
};

namespace Loopback
{
constexpr LoopbackBlock simProtocol{20, 1};
constexpr LoopbackBlock simFaults{22, 1};
constexpr LoopbackBlock simLinks{23, 4};
// The TCP link of every program, on its own.
constexpr LoopbackBlock tcpLink{30, 7};
constexpr LoopbackBlock ethernetLink{50, 8};
constexpr LoopbackBlock polling{65, 8};
constexpr LoopbackBlock trend{73, 2};
constexpr LoopbackBlock mainWindow{75, 4};
constexpr LoopbackBlock replies{80, 13};
constexpr LoopbackBlock controlHandlers{100, 6};
constexpr LoopbackBlock portDiscovery{120, 1};
constexpr LoopbackBlock serialLink{121, 1};
constexpr LoopbackBlock panelReconnect{110, 2};
constexpr LoopbackBlock ctlSnapshot{112, 2};
constexpr LoopbackBlock panelSnapshot{114, 1};
// Two hub clients that control the unit, one that may only query, the simulator and the hub.
constexpr LoopbackBlock hubAudit{115, 5};
constexpr LoopbackBlock ctlRamp{122, 1};
constexpr LoopbackBlock hubAuditDatabase{123, 1};
constexpr LoopbackBlock faultRuns{140, 20};
// The recording library: a real influxd on the first address, nothing at all on the second.
constexpr LoopbackBlock influxWriter{160, 2};
constexpr LoopbackBlock ctlCommands{162, 2};
constexpr LoopbackBlock ctlLink{164, 3};
constexpr LoopbackBlock ctlMonitor{167, 4};
constexpr LoopbackBlock ctlAlarms{106, 4};
constexpr LoopbackBlock panelRecord{171, 2};
// lumatrol-hub: a simulator and a hub per suite, and source addresses that stand for clients elsewhere.
constexpr LoopbackBlock hubRouting{180, 4};
constexpr LoopbackBlock hubClients{184, 2};
constexpr LoopbackBlock hubLink{186, 4};
constexpr LoopbackBlock hubPanel{190, 4};
constexpr LoopbackBlock hubSharing{174, 2};
constexpr LoopbackBlock hubRecord{194, 3};
// Where clients outside --control connect from in tst_hubclients.
constexpr LoopbackBlock hubOutsiders{197, 2};
// The Tango device's unit side over TCP (tests/tango/tst_unitmonitor).
constexpr LoopbackBlock tangoMonitor{244, 1};
} // namespace Loopback
