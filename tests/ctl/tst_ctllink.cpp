/*
 * Runs lumatrolctl over links that cannot be opened and against units that give no answer, and
 * checks what the caller of the command sees. A link that cannot be used must end with exit status
 * 4, a silent unit on an open link with 5. Where a unit is needed, a test starts a simulated one,
 * brings about the fault, runs one command and hands the result to a shared check. Two tests then
 * undo the fault and run the command again.
 */
#include "tests/ctl/ctlprocess.h"
#include "tests/sim/simprocess.h"

#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QtTest>

namespace
{

// A failed check returns from this helper only, so the calling test is marked as failed but still
// runs its remaining lines.
void checkOneLineError(const CtlResult &result, int exitCode, const QString &message)
{
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.startsWith("lumatrolctl: ") && result.err.contains(message) &&
                 result.err.count('\n') == 1,
             qPrintable(result.err));
    QCOMPARE(result.out, QString());
}

} // namespace

// Links that fail and units that stay silent: each a one-line message and an exit status of its own.
class TestCtlLink : public QObject
{
    Q_OBJECT

private slots:
    void aRefusedPortIsALinkFailure()
    {
        // No simulator is started on this address. The port is written out so that the same text
        // can be looked for in the message.
        const QString where = Loopback::ctlLink[0] + ":2101";
        checkOneLineError(runCtl({"--host", where, "identify"}), 4,
                          where + " refused the connection: no unit listens there");
    }

    void serialPortsThatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "/dev/lumatrol-no-such-port"
                                 << "/dev/lumatrol-no-such-port: no such serial port";
        // The reason after the colon is left open; only the path in front of it is pinned.
        QTest::newRow("not a serial port") << "/proc/self/status"
                                           << "/proc/self/status: ";
    }

    void serialPortsThatCannotBeUsed()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        checkOneLineError(runCtl({"--serial", path, "meas"}), 4, message);
    }

    void aSerialPortInUseIsBusy()
    {
        SimProcess sim(Loopback::ctlLink[1]);
        QVERIFY2(sim.start({"--pty", sim.path("pty")}), qPrintable(sim.stderrText()));
        QSerialPort holder(sim.path("pty"));
        QVERIFY(holder.open(QIODevice::ReadWrite));
        checkOneLineError(runCtl({"--serial", sim.path("pty"), "meas"}), 4, "is in use by another program");
        // Freeing the port and running the same command again shows that the holder caused the
        // failure, not the port.
        holder.close();
        QCOMPARE(runCtl({"--serial", sim.path("pty"), "meas"}).exitCode, 0);
    }

    void silentUnits_data()
    {
        QTest::addColumn<QStringList>("simulatorFaults");
        QTest::addColumn<bool>("overSerial");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");

        const QString hint =
            "(it may serve one TCP client at a time: is the panel or another client connected?)";
        QTest::newRow("no answer to ?") << QStringList{"--ignore-identity"} << false << "identify"
                                        << "the unit did not answer \"?\" within 300 ms " + hint;
        // The message names "?" and not "Meas", which shows that monitor sends "?" before its
        // first poll.
        QTest::newRow("monitor asks ? first") << QStringList{"--ignore-identity"} << false << "monitor"
                                              << "did not answer \"?\" within 300 ms";
        QTest::newRow("too slow over TCP") << QStringList{"--delay", "2000"} << false << "meas"
                                           << "did not answer \"Meas\" within 300 ms " + hint;
        // The newline straight after "300 ms" makes this row fail if the hint about TCP clients is
        // added on a serial link.
        QTest::newRow("too slow over serial") << QStringList{"--delay", "2000"} << true << "status"
                                              << "the unit did not answer \"Status\" within 300 ms\n";
    }

    void silentUnits()
    {
        QFETCH(QStringList, simulatorFaults);
        QFETCH(bool, overSerial);
        QFETCH(QString, command);
        QFETCH(QString, message);
        SimProcess sim(Loopback::ctlLink[1]);
        QVERIFY2(sim.start(simulatorFaults + QStringList{"--pty", sim.path("pty")}),
                 qPrintable(sim.stderrText()));
        const QStringList link = overSerial ? QStringList{"--serial", sim.path("pty")}
                                            : QStringList{"--host", Loopback::ctlLink[1]};
        checkOneLineError(runCtl(link + QStringList{"--timeout", "300", command}), 5, message);
    }

    // The unit serves one TCP client at a time: a second one is connected, but not answered.
    void aSecondTcpClientHearsNothing()
    {
        SimProcess sim(Loopback::ctlLink[2]);
        QVERIFY2(sim.start(), qPrintable(sim.stderrText()));
        QTcpSocket first;
        first.connectToHost(Loopback::ctlLink[2], 2101);
        QVERIFY(first.waitForConnected(5000));
        // The connection can be complete for the socket before the simulator has taken it, so its
        // log is awaited. Otherwise lumatrolctl might become the first client and get an answer.
        QVERIFY(waitUntil([&] { return !sim.logLines("client connected").isEmpty(); }));

        checkOneLineError(runCtl({"--host", Loopback::ctlLink[2], "--timeout", "500", "identify"}), 5,
                          "one TCP client at a time");
        first.disconnectFromHost();
        // Until the simulator has noticed the disconnect, the last run could still go unanswered.
        QVERIFY(waitUntil([&] { return !sim.logLines("client disconnected").isEmpty(); }));
        QCOMPARE(runCtl({"--host", Loopback::ctlLink[2], "identify"}).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestCtlLink)
#include "tst_ctllink.moc"
