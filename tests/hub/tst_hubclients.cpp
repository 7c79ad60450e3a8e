// Clients that misbehave cost the hub a bounded amount and the other clients nothing: one that sends an
// endless line, one that never reads, ones that leave in the middle of a request, and hundreds of
// connections at once.
#include "hubclient.h"
#include "simandhub.h"
#include "support/loopback.h"
#include "support/wait.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace
{
const QString simAddress = Loopback::hubClients[0];
const QString hubAddress = Loopback::hubClients[1];

// Asks the three queries and checks that the answers come back, in order, and nothing else.
bool servedInOrder(HubClient &client)
{
    const int before = client.frameCount();
    client.send("Status\r\n?\r\nMeas\r\n");
    return client.waitForFrames(before + 3) && replyLetters(client.frames().mid(before)) == "S?M";
}
} // namespace

class TestHubClients : public QObject, private SimAndHub
{
    Q_OBJECT

public:
    TestHubClients() : SimAndHub(simAddress, hubAddress) {}

private slots:
    void cleanup() { QCOMPARE(stopBoth(), 0); }

    void anEndlessLineEndsOnlyThatClient()
    {
        QVERIFY(startBoth());
        HubClient good, endless;
        QVERIFY(good.connectTo(hubAddress));
        QVERIFY(endless.connectTo(hubAddress));
        for (int i = 0; i < 64 && endless.isConnected(); ++i) {
            endless.send(QByteArray(1024, 'x'));
            QTest::qWait(5);
        }
        QVERIFY(endless.waitForDisconnected());
        QVERIFY(hub->waitForLog("line longer than 256 bytes"));
        QVERIFY(servedInOrder(good));
        QVERIFY(sim->logLines("RX xxx").isEmpty());
    }

    // The client reads nothing and keeps asking. Once more than 64 KiB of answers wait for it, the hub lets
    // it go; a client beside it is served throughout.
    void aClientThatNeverReadsIsLetGo()
    {
        QVERIFY(startBoth());
        HubClient good, deaf;
        QVERIFY(good.connectTo(hubAddress));
        deaf.socket.setReadBufferSize(1); // Qt takes one byte off the kernel, then leaves the rest there
        QVERIFY(deaf.connectTo(hubAddress));
        deaf.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);

        QByteArray statusLines;
        for (int i = 0; i < 500; ++i)
            statusLines += "Status\r\n";
        for (int round = 0; round < 40 && hub->logLines("answers unread").isEmpty(); ++round) {
            deaf.send(statusLines);
            QVERIFY(servedInOrder(good));
        }
        QVERIFY(hub->waitForLog("more than 64 KiB of answers unread"));
        QVERIFY(hub->logLines("client dropped")
                    .constFirst()
                    .contains(QStringLiteral(":%1").arg(deaf.socket.localPort())));
        QVERIFY(servedInOrder(good));
    }

    // Clients go away while their queries are out at the unit, or halfway through a line. The hub carries
    // on, and a client that stays gets exactly its own answers.
    void clientsLeavingMidRequestHarmNoOne()
    {
        // Room for them all: the hub may take a burst of new connections before it sees the first ones close.
        QVERIFY(startBoth({"--delay", "100"}, {"--max-clients", "32"}));
        HubClient stays;
        QVERIFY(stays.connectTo(hubAddress));
        stays.send("Status\r\n?\r\n");
        for (int i = 0; i < 20; ++i) {
            HubClient leaves;
            QVERIFY(leaves.connectTo(hubAddress));
            leaves.send(i % 2 ? QByteArray("Meas\r\nStatus\r\n?\r\n") : QByteArray("OpticalSP 2"));
            if (i % 3 == 0)
                leaves.socket.abort(); // a reset rather than an orderly close
            else
                leaves.socket.disconnectFromHost();
        }
        stays.send("Meas\r\n");
        QVERIFY(stays.waitForFrames(3));
        QVERIFY(hub->waitForLog("client out", 20));
        QVERIFY(hub->isRunning());
        QCOMPARE(replyLetters(stays.frames()), QByteArray("S?M"));
        QVERIFY(servedInOrder(stays));
        QVERIFY(sim->logLines("RX OpticalSP").isEmpty()); // half a line is no command
    }

    // 300 connections at once against --max-clients 16: the first 16 are served, the rest are closed at once
    // with a log line, and once the clients have gone a new one is served again.
    void connectionsBeyondTheLimitAreRefused()
    {
        QVERIFY(startBoth({}, {"--max-clients", "16"}));
        constexpr int attempts = 300;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < attempts; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(hubAddress, 2101);
        }
        auto connectedCount = [&] {
            int n = 0;
            for (const auto &socket : sockets)
                n += socket->state() == QAbstractSocket::ConnectedState;
            return n;
        };
        auto closedCount = [&] {
            int n = 0;
            for (const auto &socket : sockets)
                n += socket->state() == QAbstractSocket::UnconnectedState;
            return n;
        };
        QVERIFY2(
            waitUntil([&] { return closedCount() == attempts - 16; }, 30000),
            qPrintable(QStringLiteral("%1 closed, %2 connected").arg(closedCount()).arg(connectedCount())));
        QCOMPARE(connectedCount(), 16);
        QCOMPARE(hub->logLines("client in").size(), 16);
        QVERIFY(hub->waitForLog("16 clients connected (--max-clients)"));
        QVERIFY(hub->isRunning());

        // One of the sixteen is served.
        for (const auto &socket : sockets) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                continue;
            socket->write("Meas\r\n");
            QVERIFY(
                waitUntil([&] { return socket->bytesAvailable() > 0 && socket->peek(64).contains('\xff'); }));
            break;
        }
        sockets.clear();
        QVERIFY(hub->waitForLog("client out", 16));
        HubClient later;
        QVERIFY(later.connectTo(hubAddress));
        QVERIFY(servedInOrder(later));
    }
};

QTEST_GUILESS_MAIN(TestHubClients)
#include "tst_hubclients.moc"
