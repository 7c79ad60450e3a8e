// Queries, replies and setting commands through lumatrol-hub to the real simulator, end to end: every client
// gets the replies to its own queries in the order it asked, setting commands reach the unit as sent (from
// the clients allowed to send them), and pollers get every answer. The routing's finer cases and the Meas
// pacing are tested in-process, on a clock of the test's own (tst_queryscheduler).
#include "tests/hub/hubclient.h"
#include "tests/hub/simandhub.h"
#include "tests/support/frames.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace
{
const QString simAddress = Loopback::hubRouting[0];
const QString hubAddress = Loopback::hubRouting[1];
const QString outsideAddress = Loopback::hubRouting[2];
const QString controlAddress = Loopback::hubRouting[3];
} // namespace

class TestHubRouting : public QObject, private SimAndHub
{
    Q_OBJECT

public:
    TestHubRouting() : SimAndHub(simAddress, hubAddress) {}

private slots:
    void cleanup() { QCOMPARE(stopBoth(), 0); }

    // The simulator holds every reply back, so an answer the hub already has ("?") must wait behind the
    // client's earlier query. Each client gets exactly its own replies, byte for byte as the unit sent them.
    void eachClientGetsItsOwnRepliesInItsOrder()
    {
        QVERIFY(startBoth({"--delay", "150"}));
        QVERIFY(hub->waitForLog("unit up"));
        HubClient first, second;
        QVERIFY(first.connectTo(hubAddress));
        QVERIFY(second.connectTo(hubAddress));

        first.send("Status\r\n?\r\nMeas\r\n");
        second.send("Meas\r\n?\r\nStatus\r\nMeas\r\n");
        // Replies come in the order asked: once the last query's has come, anything before it has too.
        first.send("?\r\n");
        second.send("?\r\n");
        QVERIFY(first.waitForFrames(4));
        QVERIFY(second.waitForFrames(5));
        QCOMPARE(replyLetters(first.frames()), QByteArray("S?M?"));
        QCOMPARE(replyLetters(second.frames()), QByteArray("M?SM?"));

        QByteArray rebuilt;
        for (const QByteArray &text : first.frames()) {
            rebuilt += frame(text);
            QVERIFY2(!sim->logLines("tcp TX " + QString::fromLatin1(text)).isEmpty(), text.constData());
        }
        QCOMPARE(first.received(), rebuilt);
        QCOMPARE(first.frames().value(1), Example::identity);
    }

    void settingCommandsReachTheUnitAsSentAndUnknownLinesDoNot()
    {
        QVERIFY(startBoth());
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        client.send("OpticalSP 300\r\nSetFreq 81.500000\nReboot\r\n\r\nmeas\r\nSetBeam 2\r\n");
        const QByteArray status = client.ask("Status");
        QVERIFY(status.contains(", 300, ") && status.contains(", 081500000, "));

        QCOMPARE(
            sim->logLines(" RX ").filter(QRegularExpression(" RX (OpticalSP|SetFreq)")),
            (QStringList{} << sim->logLines("RX OpticalSP 300") << sim->logLines("RX SetFreq 81.500000")));
        for (const QString unknown : {"Reboot", "meas", "SetBeam 2"}) {
            QVERIFY2(sim->logLines("RX " + unknown).isEmpty(), qPrintable(unknown));
            QCOMPARE(hub->logLines(QStringLiteral("unknown line dropped from 127.0.0.1:"))
                         .filter('"' + unknown + '"')
                         .size(),
                     1);
        }
        QCOMPARE(hub->logLines("unknown line dropped").size(), 3); // the empty line is no command at all
    }

    void settingCommandsNeedControl_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("inside --control") << controlAddress << true;
        QTest::newRow("outside --control") << outsideAddress << false;
        QTest::newRow("loopback, when --control names others") << QString() << false;
    }

    void settingCommandsNeedControl()
    {
        QFETCH(QString, source);
        QFETCH(bool, allowed);
        QVERIFY(startBoth({}, {"--control", controlAddress + "/32"}));
        HubClient client(source);
        QVERIFY(client.connectTo(hubAddress));
        QVERIFY(hub->waitForLog("client in"));
        QCOMPARE(hub->logLines("client in").constFirst().contains("queries only"), !allowed);

        // Queries are open to everyone; a refused setting is answered first, in its place, with the reason.
        client.send("OpticalSP 123\r\nStatus\r\n");
        QVERIFY(client.waitForFrames(allowed ? 1 : 2));
        const QByteArray status = client.frames().constLast();
        QVERIFY(status.startsWith("Status"));
        const QString from = source.isEmpty() ? QStringLiteral("127.0.0.1") : source;
        if (!allowed)
            QCOMPARE(client.frames().constFirst(),
                     "Refused OpticalSP 123: the hub takes settings only from its --control addresses, not "
                     "from " +
                         from.toLatin1());
        QCOMPARE(status.contains(", 123, "), allowed);
        QCOMPARE(sim->logLines("RX OpticalSP 123").size(), allowed ? 1 : 0);
        const QStringList refused = hub->logLines("setting command refused (not in --control)");
        QCOMPARE(refused.size(), allowed ? 0 : 1);
        if (!allowed) {
            QVERIFY2(refused.first().contains(" from " + from + ":") &&
                         refused.first().endsWith("\"OpticalSP 123\""),
                     qPrintable(refused.first()));
        }
    }

    // Another client's setting command reached the unit after this client's first Status: the second Status
    // must come from the unit again, however young the first one is.
    void statusAfterASettingCommandShowsIt()
    {
        QVERIFY(startBoth());
        HubClient asker, setter;
        QVERIFY(asker.connectTo(hubAddress));
        QVERIFY(setter.connectTo(hubAddress));
        QVERIFY(asker.ask("Status").contains(", c, "));
        setter.send("SetLoop o\r\n");
        QVERIFY(waitUntil([&] { return !sim->logLines("RX SetLoop o").isEmpty(); }));
        QVERIFY(asker.ask("Status").contains(", o, "));

        // The same within one client's lines, sent in one go.
        asker.send("SetLoop c\r\nStatus\r\n");
        QVERIFY(asker.waitForFrames(3));
        QVERIFY(asker.frames().at(2).contains(", c, "));
    }

    // The simulator never answers "?": that query is given up, and the queries behind it are answered.
    void anUnansweredQueryHoldsUpNothing()
    {
        QVERIFY(startBoth({"--ignore-identity"}));
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        // The last Meas answers after the second "?" is given up: nothing of that comes later.
        client.send("?\r\nMeas\r\n?\r\nStatus\r\nMeas\r\n");
        QVERIFY(client.waitForFrames(3));
        QVERIFY(hub->waitForLog("unit did not answer \"?\" within 500 ms"));
        QCOMPARE(replyLetters(client.frames()), QByteArray("MSM"));
    }

    // A reply answers only the query it follows: not one the unit repeated before the query left, nor one the
    // hub gave up on before it came. Between the client's two Status queries a setting command went out, so
    // an answer to the second that lacks it is a stale reply.
    void aReplyAnswersOnlyTheQueryItFollows_data()
    {
        QTest::addColumn<QStringList>("simArguments");
        QTest::addColumn<int>("answers");
        QTest::newRow("unit that writes every reply twice") << QStringList{"--coalesce"} << 2;
        // As over a slow serial link: the repeat comes in reads of its own, after the next query could leave.
        QTest::newRow("unit that writes every reply twice, a byte at a time")
            << QStringList{"--coalesce", "--split", "1"} << 2;
    }

    void aReplyAnswersOnlyTheQueryItFollows()
    {
        QFETCH(QStringList, simArguments);
        QFETCH(int, answers);
        QVERIFY(startBoth(simArguments));
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        client.send("Status\r\nOpticalSP 123\r\nStatus\r\n");
        QVERIFY(client.waitForFrames(answers));
        // Every repeat has left the unit; an identity query behind them is answered after whatever they
        // brought.
        QVERIFY(waitUntil([&] {
            const int asked = sim->logLines("tcp RX Status").size();
            return asked >= 2 && sim->logLines("tcp TX Status").size() == asked;
        }));
        client.send("?\r\n");
        QVERIFY(client.waitForFrames(answers + 1));
        const QList<QByteArray> frames = client.frames();
        QCOMPARE(replyLetters(frames), QByteArray("SS?"));
        QVERIFY2(!frames.at(0).contains(", 123, "), frames.at(0).constData());
        QVERIFY2(frames.at(1).contains(", 123, "), frames.at(1).constData());
    }

    // A unit slower than the hub's give-up: its late replies answer nothing. Once the unit has sent every
    // late reply, a second client that comes and goes is the barrier: by the time the hub has logged it
    // leaving, it has read everything the unit sent before it came.
    void aLateReplyAnswersNothing()
    {
        QVERIFY(startBoth({"--delay", "700"}));
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        client.send("Status\r\nOpticalSP 123\r\nStatus\r\n");
        QVERIFY(waitUntil([&] {
            const int asked = sim->logLines("tcp RX ").size() - sim->logLines("tcp RX OpticalSP").size();
            return sim->logLines("tcp RX Status").size() >= 2 && sim->logLines("tcp TX ").size() == asked;
        }));
        {
            HubClient barrier;
            QVERIFY(barrier.connectTo(hubAddress));
            QVERIFY(hub->waitForLog("(2 connected"));
        }
        QVERIFY(hub->waitForLog("(1 connected)"));
        QCOMPARE(client.frames(), QList<QByteArray>{});
        QVERIFY(!hub->logLines("after it was given up; the late reply is dropped").isEmpty());
    }

    // Clients polling at the unit's own pace, 10 Hz, as lumatrolctl's monitor does (the next poll once the
    // last is answered), through a unit that numbers its readings: each reading reaches each client once,
    // never the hub's previous one again.
    void aPollingClientGetsEveryReadingOnce()
    {
        QVERIFY(startBoth({"--number-readings"}));
        HubClient pollers[2];
        QTimer timers[2];
        int polls[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(pollers[i].connectTo(hubAddress));
            HubClient *poller = &pollers[i];
            QObject::connect(&timers[i], &QTimer::timeout, [poller, &polls, i] {
                if (poller->frameCount() < polls[i])
                    return; // still waiting for the last answer
                poller->send("Meas\r\n");
                ++polls[i];
            });
        }
        timers[0].start(100);
        QTimer::singleShot(30, &timers[1], [&timers] { timers[1].start(100); });
        QVERIFY(
            waitUntil([&] { return pollers[0].frameCount() >= 25 && pollers[1].frameCount() >= 25; }, 20000));
        for (QTimer &timer : timers)
            timer.stop();
        for (int i = 0; i < 2; ++i)
            QVERIFY(pollers[i].waitForFrames(polls[i]));
        for (HubClient &poller : pollers) {
            QList<int> numbers;
            for (const QByteArray &text : poller.frames()) {
                const QList<QByteArray> fields = text.split(',');
                QCOMPARE(fields.size(), 5);
                numbers.append(fields.at(3).trimmed().toInt() * 1000 + fields.at(4).trimmed().toInt());
            }
            QVERIFY2(numbers.size() >= 20, qPrintable(QString::number(numbers.size())));
            for (int i = 1; i < numbers.size(); ++i)
                QVERIFY2(
                    numbers.at(i) > numbers.at(i - 1),
                    qPrintable(
                        QStringLiteral("reading %1 after %2").arg(numbers.at(i)).arg(numbers.at(i - 1))));
        }
    }

    // Nine clients poll Meas, eight at 10 Hz and one at 50 Hz, until the unit has been asked twenty times.
    // Every poll is answered with a reading, and nothing else comes.
    void manyPollersAreAllAnswered()
    {
        QVERIFY(startBoth());
        constexpr int clients = 9;
        std::vector<std::unique_ptr<HubClient>> pollers;
        std::vector<std::unique_ptr<QTimer>> timers;
        QVector<int> polls(clients, 0);
        for (int i = 0; i < clients; ++i) {
            pollers.push_back(std::make_unique<HubClient>());
            QVERIFY(pollers.back()->connectTo(hubAddress));
            timers.push_back(std::make_unique<QTimer>());
            HubClient *poller = pollers.back().get();
            QObject::connect(timers.back().get(), &QTimer::timeout, [poller, &polls, i] {
                poller->send("Meas\r\n");
                ++polls[i];
            });
        }
        // The 10 Hz pollers spread over the period.
        for (int i = 0; i < clients; ++i) {
            QTimer *timer = timers[size_t(i)].get();
            QTimer::singleShot(11 * i, timer, [timer, i] { timer->start(i == 0 ? 20 : 100); });
        }
        QVERIFY(waitUntil([&] { return sim->logLines("tcp RX Meas").size() >= 20; }, 20000));
        for (auto &timer : timers)
            timer->stop();
        // An identity query behind the last poll: once it is answered, every answer before it has come.
        for (int i = 0; i < clients; ++i) {
            pollers[size_t(i)]->send("?\r\n");
            QVERIFY2(pollers[size_t(i)]->waitForFrames(polls[i] + 1), qPrintable(QString::number(i)));
        }
        for (int i = 0; i < clients; ++i) {
            QCOMPARE(pollers[size_t(i)]->frameCount(), polls[i] + 1);
            QCOMPARE(replyLetters(pollers[size_t(i)]->frames()), QByteArray(polls[i], 'M') + '?');
        }
    }
};

QTEST_GUILESS_MAIN(TestHubRouting)
#include "tst_hubrouting.moc"
