// The hub keeps the unit's link: when the simulator goes away over TCP or its pseudo-terminal (stopped and
// started again, or dropping the link by itself), the clients stay connected and see a silent unit, and the
// hub comes back to the unit, asks "?" and "Status", and sends nothing else of its own.
#include "tests/hub/hubclient.h"
#include "tests/hub/hubprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
struct Addresses {
    QString sim;
    QString hub;
};
const Addresses tcpRun{Loopback::hubLink[0], Loopback::hubLink[1]};
const Addresses ptyRun{Loopback::hubLink[2], Loopback::hubLink[3]};

// The commands a simulator received, in order.
QStringList received(const SimProcess &sim)
{
    QStringList commands;
    for (const QString &line : sim.logLines(" RX "))
        commands.append(line.section(" RX ", 1));
    return commands;
}
} // namespace

class TestHubLink : public QObject
{
    Q_OBJECT

private slots:
    void unitComesBack_data()
    {
        QTest::addColumn<bool>("overPty");
        QTest::addColumn<bool>("restart"); // else the simulator drops the link after three commands
        QTest::newRow("TCP unit restarted") << false << true;
        QTest::newRow("TCP unit closes the connection") << false << false;
        QTest::newRow("pty unit restarted") << true << true;
        QTest::newRow("pty unit hangs up, a new pty takes its place") << true << false;
    }

    void unitComesBack()
    {
        QFETCH(bool, overPty);
        QFETCH(bool, restart);
        const Addresses addresses = overPty ? ptyRun : tcpRun;
        QTemporaryDir dir;
        const QString ptyPath = dir.filePath("unit");
        QStringList simArguments;
        if (overPty)
            simArguments << "--pty" << ptyPath;
        if (!restart)
            simArguments << "--drop-after"
                         << "3";

        auto sim = std::make_unique<SimProcess>(addresses.sim);
        QVERIFY(sim->start(simArguments));
        HubProcess hub(addresses.hub);
        QVERIFY(hub.start(overPty ? QStringList{"--serial", ptyPath} : QStringList{"--unit", addresses.sim}));
        HubClient client;
        QVERIFY(client.connectTo(addresses.hub));

        // The hub's "?" and "Status", then this client's set point: the third command.
        client.send("OpticalSP 300\r\n");
        if (restart) {
            QVERIFY(client.ask("Status").contains(", 300, "));
            // Only the unit's going matters here, not how the simulator ends with a client still connected.
            sim->stop();
        }
        QVERIFY(hub.waitForLog("unit down"));
        QVERIFY(client.isConnected());

        if (restart) {
            // Asked of a silent unit: never answered. The hub tries the unit again only after its first wait
            // (half a second), long after it has read this.
            client.send("Meas\r\n");
            sim = std::make_unique<SimProcess>(addresses.sim);
            QVERIFY(sim->start(simArguments));
        }
        QVERIFY(hub.waitForLog("unit up", 2));
        // Having asked for Status, the client is told the settings of the unit that came back, unasked.
        if (restart)
            QVERIFY(client.waitForFrames(2));
        const QByteArray status = client.ask("Status");
        QVERIFY(status.startsWith("Status"));
        QCOMPARE(replyLetters(client.frames()), QByteArray(restart ? "SSS" : "S"));
        QVERIFY(client.isConnected());

        // The unit heard "?" and "Status" from the hub again, and the set point only once, from the client.
        const QStringList commands = received(*sim);
        QCOMPARE(commands.count("OpticalSP 300"), restart ? 0 : 1);
        const int linkUp = restart ? 0 : commands.indexOf("OpticalSP 300") + 1;
        QCOMPARE(commands.mid(linkUp, 2), (QStringList{"?", "Status"}));
        if (restart)
            QVERIFY2(status.contains(", 250, "), status.constData()); // the new unit's own set point
        QCOMPARE(hub.stop(), 0);
    }

    // Nothing listens where the unit should be: the hub serves its clients a silent unit and keeps trying,
    // saying so once. A setting it cannot send is answered with the reason.
    void anAbsentUnitIsSilent()
    {
        HubProcess hub(tcpRun.hub);
        QVERIFY(hub.start({"--unit", tcpRun.sim}, false));
        HubClient client;
        QVERIFY(client.connectTo(tcpRun.hub));
        client.send("?\r\nStatus\r\nOpticalSP 300\r\n");
        QVERIFY(hub.waitForLog("setting command dropped (the unit is down)"));
        // The first attempts again, after 0.5 s and 1 s more: what is checked is that they add no log line,
        // and an absence gives no event to wait for.
        QTest::qWait(1600);
        QCOMPARE(client.frames(),
                 QList<QByteArray>{"Refused OpticalSP 300: the hub's link to the unit is down"});
        QVERIFY(client.isConnected());
        QCOMPARE(hub.logLines("unit not reachable " + tcpRun.sim + ":2101").size(), 1);
        QCOMPARE(hub.stop(), 0);
    }

    // A unit that streams text without an end byte, as fast as the hub reads it, over TCP and its
    // pseudo-terminal: the hub holds a bounded share of it, so its peak memory stays near an idle hub's,
    // and it still takes clients.
    void aBabblingUnitCostsBoundedMemory_data()
    {
        QTest::addColumn<bool>("overSerial");
        QTest::newRow("TCP") << false;
        QTest::newRow("pseudo-terminal") << true;
    }

    void aBabblingUnitCostsBoundedMemory()
    {
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            QSKIP("AddressSanitizer holds freed memory back in quarantine: peak memory tells nothing there");
        QFETCH(bool, overSerial);
        const Addresses &at = overSerial ? ptyRun : tcpRun;
        QTemporaryDir dir;
        SimProcess sim(at.sim);
        const QString pty = dir.filePath("pty");
        QVERIFY(sim.start(QStringList{"--text-stream", "4096"} +
                          (overSerial ? QStringList{"--pty", pty} : QStringList{})));
        HubProcess hub(at.hub);
        QVERIFY(hub.start(overSerial ? QStringList{"--serial", pty} : QStringList{"--unit", at.sim}));
        // The simulator logs the stream once all of it has left: the hub has read all but what the kernel
        // still holds.
        QVERIFY(waitUntil([&] { return !sim.logLines("MiB of text without an end byte").isEmpty(); }, 20000));
        HubClient client;
        QVERIFY(client.connectTo(at.hub));
        QVERIFY(hub.waitForLog("client in"));

        QFile status(QStringLiteral("/proc/%1/status").arg(hub.pid()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const int peakAt = text.indexOf("VmHWM:");
        const QByteArray peakLine = text.mid(peakAt, text.indexOf(QByteArray("\n"), peakAt) - peakAt);
        const qint64 peakKib = peakLine.mid(6).trimmed().split(' ').value(0).toLongLong();
        QVERIFY2(peakKib > 0 && peakKib < 40 * 1024, peakLine.constData());
        QCOMPARE(hub.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHubLink)
#include "tst_hublink.moc"
