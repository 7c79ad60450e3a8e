// The Tango device's unit side without Tango: what it asks the unit and when, the settings it sends, and the
// state and status it publishes for what the unit answers.
#include "tango/unitboard.h"
#include "tango/unitmonitor.h"
#include "tests/support/frames.h"
#include "tests/support/idlelistener.h"
#include "tests/support/loopback.h"
#include "unitlink/memorylink.h"
#include "unitlink/tcplink.h"

#include <QtTest>

using TangoServer::UnitMonitor;
using TangoServer::UnitState;
using UnitLink::MemoryLink;

Q_DECLARE_METATYPE(UnitState)

namespace
{
// The alarm rules with short times, so that a test waits for silence a fraction of a second.
Alarms::Settings quickAlarms()
{
    Alarms::Settings settings;
    settings.delayMs = 0;
    settings.silentMs = 300;
    return settings;
}

QByteArrayList linesOf(const QByteArray &written)
{
    QByteArrayList lines = written.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(1); // the CR
    return lines;
}
} // namespace

class TestUnitMonitor : public QObject
{
    Q_OBJECT

    struct Unit {
        MemoryLink *link = new MemoryLink();
        TangoServer::UnitBoard board;
        UnitMonitor monitor{link, &board, quickAlarms()};
    };

private slots:
    void asksForIdentityAndSettingsThenPublishesTheUnit()
    {
        Unit unit;
        unit.monitor.start();
        QCOMPARE(linesOf(unit.link->takeWritten()), QByteArrayList({"?", "Status"}));
        QCOMPARE(unit.board.latest().state, UnitState::Init);

        unit.link->deliver(frame(Example::identity) + frame(Example::status));
        unit.link->deliver(frame(Example::meas));
        const TangoServer::UnitSnapshot seen = unit.board.latest();
        QCOMPARE(seen.state, UnitState::On);
        QVERIFY(seen.live);
        QCOMPARE(seen.identity, QString("LUMA100 FW 1.2.3"));
        QCOMPARE(seen.status, QString("LUMA100 FW 1.2.3 at memory: unit status 0"));
        QCOMPARE(seen.reading->opticalV, 2.45);
        QCOMPARE(seen.reading->rfLevelPct, 67);
        QCOMPARE(seen.reading->phaseDeg, 90);
        QCOMPARE(seen.settings->opticalSetPoint, 250);
        QCOMPARE(seen.readings, quint64(1));
    }

    // Meas at every tick of the panel's poll, however often the snapshot is read, and Status after ten of
    // them.
    void pollsMeasAndAsksForSettingsEveryTenReadings()
    {
        Unit unit;
        unit.monitor.start();
        unit.link->takeWritten();
        QTRY_VERIFY(linesOf(unit.link->written()).count("Meas") >= UnitMonitor::pollsPerStatus);
        QByteArrayList expected;
        for (int i = 0; i < UnitMonitor::pollsPerStatus; ++i)
            expected << "Meas";
        expected << "Status";
        QCOMPARE(linesOf(unit.link->written()).mid(0, expected.size()), expected);
    }

    void states_data()
    {
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<QString>("lost"); // the link goes down with this reason afterwards, unless empty
        QTest::addColumn<bool>("silence"); // no reply for longer than the silence alarm waits
        QTest::addColumn<UnitState>("state");
        QTest::addColumn<QString>("status");

        const QByteArray closedAt250 = Example::status;
        QTest::newRow("status 0 near the set point: ON")
            << QByteArrayList{closedAt250, "Meas, 0, 251, 067, 090"} << "" << false << UnitState::On
            << "memory: unit status 0";
        QTest::newRow("status 1: ALARM") << QByteArrayList{closedAt250, "Meas, 1, 250, 067, 090"} << ""
                                         << false << UnitState::Alarm << "memory: unit status 1";
        QTest::newRow("far from the set point in closed loop: ALARM")
            << QByteArrayList{closedAt250, "Meas, 0, 100, 067, 090"} << "" << false << UnitState::Alarm
            << "memory: out of lock: optical 1.00 V, set point 2.50 V";
        QTest::newRow("far from the set point in open loop: ON")
            << QByteArrayList{Example::statusOpenLoop, "Meas, 0, 100, 067, 090"} << "" << false
            << UnitState::On << "memory: unit status 0";
        QTest::newRow("no reading yet: INIT") << QByteArrayList{closedAt250} << "" << false << UnitState::Init
                                              << "connected to memory, waiting for the unit's first reading";
        QTest::newRow("a reading cut short is none: INIT")
            << QByteArrayList{closedAt250, "Meas, 0, 250"} << "" << false << UnitState::Init
            << "connected to memory, waiting for the unit's first reading";
        QTest::newRow("link lost: FAULT")
            << QByteArrayList{closedAt250, Example::meas} << "cable pulled" << false << UnitState::Fault
            << "link to memory lost: cable pulled; next attempt in 0.5 s";
        QTest::newRow("unit silent: FAULT") << QByteArrayList{closedAt250, Example::meas} << "" << true
                                            << UnitState::Fault << "memory: unit silent: no reading for";
    }

    void states()
    {
        QFETCH(QByteArrayList, replies);
        QFETCH(QString, lost);
        QFETCH(bool, silence);
        QFETCH(UnitState, state);
        QFETCH(QString, status);
        Unit unit;
        unit.monitor.start();
        for (const QByteArray &reply : replies)
            unit.link->deliver(frame(reply));
        if (!lost.isEmpty())
            unit.link->lose(lost);
        if (silence)
            QTRY_COMPARE(unit.board.latest().state, state);
        const TangoServer::UnitSnapshot seen = unit.board.latest();
        QCOMPARE(seen.state, state);
        QVERIFY2(seen.status.startsWith(status), qPrintable(seen.status));
        QCOMPARE(seen.live, state == UnitState::On || state == UnitState::Alarm || state == UnitState::Init);
    }

    // Over TCP, a unit that takes the connection and never says a word may be serving another client: the
    // Status says so, in the words lumatrolctl uses.
    void silentUnitOverTcpMayServeAnotherClient()
    {
        IdleListener unit(Loopback::tangoMonitor[0]);
        TangoServer::UnitBoard board;
        UnitMonitor monitor(new UnitLink::TcpLink({Loopback::tangoMonitor[0], 2101}), &board, quickAlarms());
        monitor.start();
        QTRY_COMPARE(board.latest().state, UnitState::Fault);
        const QString status = board.latest().status;
        QVERIFY2(status.contains(QLatin1String("unit silent")) &&
                     status.endsWith(QLatin1String("(it may serve one TCP client at a time: is the panel or "
                                                   "another client connected?)")),
                 qPrintable(status));
    }

    // The lock is judged by the set point the unit holds: one sent moves it before the Status behind it.
    void aSettingSentMovesTheSetPointTheLockIsJudgedBy()
    {
        Unit unit;
        unit.monitor.start();
        unit.link->deliver(frame(Example::status));
        QVERIFY(unit.monitor.sendSetting(QStringLiteral("OpticalSP 100")));
        unit.link->deliver(frame("Meas, 0, 100, 067, 090"));
        QCOMPARE(unit.board.latest().state, UnitState::On);
        unit.link->deliver(frame("Meas, 0, 250, 067, 090"));
        QCOMPARE(unit.board.latest().state, UnitState::Alarm);
        QVERIFY2(unit.board.latest().status.contains("set point 1.00 V"),
                 qPrintable(unit.board.latest().status));
    }

    void unreachableUnitIsAFaultWithTheNextAttempt()
    {
        Unit unit;
        unit.link->failNextOpen(UnitLink::Failure::Refused, QStringLiteral("connection refused"));
        unit.monitor.start();
        QCOMPARE(unit.board.latest().state, UnitState::Fault);
        QCOMPARE(unit.board.latest().status,
                 QString("cannot reach memory: connection refused; next attempt in 0.5 s"));
        QTRY_COMPARE(unit.board.latest().state, UnitState::Init); // up at the next attempt
    }

    // A setting goes out at once with a Status behind it; one asked for while the link is down is refused,
    // and a link that comes back hears nothing of the settings sent before.
    void settingsGoOutOnceAndNeverAgain()
    {
        Unit unit;
        unit.monitor.start();
        unit.link->takeWritten();
        QVERIFY(unit.monitor.sendSetting(QStringLiteral("OpticalSP 310")));
        QCOMPARE(linesOf(unit.link->takeWritten()), QByteArrayList({"OpticalSP 310", "Status"}));

        unit.link->lose(QStringLiteral("cable pulled"));
        QVERIFY(!unit.monitor.sendSetting(QStringLiteral("OpticalSP 320")));
        QCOMPARE(unit.link->takeWritten(), QByteArray());

        QTRY_VERIFY(unit.link->isUp());
        QCOMPARE(unit.link->opens(), 2);
        const QByteArrayList sentAgain = linesOf(unit.link->takeWritten());
        QCOMPARE(sentAgain.mid(0, 2), QByteArrayList({"?", "Status"}));
        QVERIFY2(!sentAgain.join(' ').contains("OpticalSP"), sentAgain.join(' ').constData());
        QVERIFY(!unit.board.latest().reading); // the readings of the link before are not this link's
    }
};

QTEST_GUILESS_MAIN(TestUnitMonitor)
#include "tst_unitmonitor.moc"
