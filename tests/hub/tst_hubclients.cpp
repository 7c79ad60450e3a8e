// Clients that misbehave cost the hub a bounded amount and the other clients nothing: one that sends an
// endless line, one that never reads, ones that leave in the middle of a request, and hundreds of
// connections at once.
#include "tests/hub/hubclient.h"
#include "tests/hub/simandhub.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

namespace
{
const QString simAddress = Loopback::hubClients[0];
const QString hubAddress = Loopback::hubClients[1];
const QString outsideAddress = Loopback::hubOutsiders[0];

// Asks the three queries and checks that the answers come back, in order, and nothing else.
bool servedInOrder(HubClient &client)
{
    const int before = client.frameCount();
    client.send("Status\r\n?\r\nMeas\r\n");
    return client.waitForFrames(before + 3) && replyLetters(client.frames().mid(before)) == "S?M";
}
// A client from this source address that sends a setting it may not send, then leaves.
bool visitWithARefusedLine(const QString &source)
{
    HubClient visitor(source);
    if (!visitor.connectTo(hubAddress))
        return false;
    visitor.send("OpticalSP 100\r\n");
    visitor.socket.disconnectFromHost();
    return visitor.waitForDisconnected();
}

bool anotherIsServed()
{
    HubClient good;
    return good.connectTo(hubAddress) && servedInOrder(good);
}

// A port free on the whole network, IPv4 and IPv6. It lies below the system's ephemeral range (32768 up),
// so no suite running beside this one is handed it for a connection or a listener on port 0 meanwhile.
quint16 freeWildcardPort()
{
    const int offset = int(QCoreApplication::applicationPid() % 4000);
    for (int i = 0; i < 200; ++i) {
        const auto port = quint16(24000 + (offset + i * 17) % 8000);
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    return 0;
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
            endless.socket.waitForBytesWritten(1000);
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
        // Taken now: once the hub has let it go, the socket may have noticed and forgotten its port.
        const quint16 deafPort = deaf.socket.localPort();
        deaf.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);

        QByteArray statusLines;
        for (int i = 0; i < 500; ++i)
            statusLines += "Status\r\n";
        for (int round = 0; round < 40 && hub->logLines("answers unread").isEmpty(); ++round) {
            deaf.send(statusLines);
            QVERIFY(servedInOrder(good));
        }
        QVERIFY(hub->waitForLog("more than 64 KiB of answers unread"));
        QVERIFY2(hub->logLines("client dropped").constFirst().contains(QStringLiteral(":%1").arg(deafPort)),
                 qPrintable(hub->log()));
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

    // Queries-only clients hold every slot, idle: a client from a --control address still gets in, in the
    // place of the one that has been quiet for longest. Another queries-only client does not.
    void aControlClientTakesTheLongestIdleSlot()
    {
        QVERIFY(startBoth({}, {"--max-clients", "4", "--control", "127.0.0.1/32"}));
        std::vector<std::unique_ptr<HubClient>> outsiders;
        for (int i = 0; i < 4; ++i) {
            outsiders.push_back(std::make_unique<HubClient>(outsideAddress));
            QVERIFY(outsiders.back()->connectTo(hubAddress));
        }
        QVERIFY(hub->waitForLog("client in", 4));
        for (int i : {0, 1, 3}) // the third is left idle
            QVERIFY(!outsiders[size_t(i)]->ask("Meas").isEmpty());

        HubClient control;
        QVERIFY(control.connectTo(hubAddress));
        QVERIFY(servedInOrder(control));
        QVERIFY(outsiders[2]->waitForDisconnected());
        QVERIFY(hub->waitForLog("room made for 127.0.0.1, which may change settings (--control)"));
        for (int i : {0, 1, 3})
            QVERIFY(servedInOrder(*outsiders[size_t(i)]));

        HubClient another(outsideAddress);
        QVERIFY(another.connectTo(hubAddress)); // taken by the kernel, then closed by the hub
        QVERIFY(another.waitForDisconnected());
        QVERIFY(hub->waitForLog("4 clients connected (--max-clients)"));
    }

    // Half a line, never finished, holds its slot for five seconds at most.
    void aLineLeftUnfinishedEndsTheClient()
    {
        QVERIFY(startBoth());
        HubClient halfway;
        QVERIFY(halfway.connectTo(hubAddress));
        halfway.send("Sta");
        QVERIFY(halfway.waitForDisconnected(10000));
        QVERIFY(hub->waitForLog("line not finished within 5 s"));
    }

    // One address connecting again and again, each time sending a line it may not send: what the log says
    // about it stays within its throttle, however many connections; the hub serves throughout.
    void theLogThrottleHoldsPerAddressAcrossConnections()
    {
        QVERIFY(startBoth({}, {"--control", "127.0.0.1/32"}));
        constexpr int connections = 200;
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < connections; ++i)
            QVERIFY(visitWithARefusedLine(outsideAddress));
        QVERIFY(anotherIsServed());
        // Ten comings and goings and five refusals per 10 s period, over the periods the run touched.
        const int periods = int(took.elapsed() / 10000) + 2;
        const int aboutIt = hub->logLines(outsideAddress + ":").size();
        QVERIFY2(aboutIt >= 10 && aboutIt <= 15 * periods, qPrintable(QString::number(aboutIt)));
        QVERIFY(sim->logLines("RX OpticalSP").isEmpty());
    }

    // 3 000 addresses connecting once each, each sending a line it may not send, as a whole network of
    // clients could: every one is within its own throttle, and the bound over all addresses holds the log to
    // a few tens of lines per period, one of them saying how many were left out. The 127.33.0.0/16 block is
    // loopback on Linux and no suite listens there.
    void theLogIsBoundedOverManyAddresses()
    {
        QVERIFY(startBoth({}, {"--control", "127.0.0.1/32"}));
        constexpr int addresses = 3000;
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < addresses; ++i)
            QVERIFY(visitWithARefusedLine(QStringLiteral("127.33.%1.%2").arg(i / 250).arg(1 + i % 250)));
        QVERIFY(anotherIsServed());
        // 50 comings and goings and 25 refusals per 10 s period, over the periods the run touched.
        const int periods = int(took.elapsed() / 10000) + 2;
        const int aboutThem = hub->logLines(QStringLiteral(" 127.33.")).size();
        QVERIFY2(aboutThem >= 75 && aboutThem <= 75 * periods, qPrintable(QString::number(aboutThem)));
        // Once the period is over, the next address's line says how many were left out.
        for (int i = 0; i < 40 && !hub->waitForLog(QStringLiteral("not logged: too many at once"), 1, 500);
             ++i) {
            HubClient late(QStringLiteral("127.33.200.%1").arg(1 + i));
            QVERIFY(late.connectTo(hubAddress));
        }
        QVERIFY(hub->waitForLog(QStringLiteral("not logged: too many at once"), 1, 1));
        QVERIFY(sim->logLines("RX OpticalSP").isEmpty());
    }

    // --listen :: is the whole network, IPv4 included; beside --listen 0.0.0.0 on the same port, which takes
    // IPv4, it takes IPv6 alone, and both listen. On a port of their own (the other suites bind 2101 of
    // their loopback addresses); the clients connect over loopback only.
    void listeningOnTheWholeNetworkTakesIPv4Too_data()
    {
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("::") << QStringList{"[::]"};
        QTest::newRow("0.0.0.0 and ::") << QStringList{"0.0.0.0", "[::]"};
        QTest::newRow(":: and 0.0.0.0") << QStringList{"[::]", "0.0.0.0"};
    }

    void listeningOnTheWholeNetworkTakesIPv4Too()
    {
        QFETCH(QStringList, hosts);
        const quint16 port = freeWildcardPort();
        QVERIFY(port != 0);
        QStringList listen;
        for (const QString &host : hosts)
            listen += QStringList{"--listen", QStringLiteral("%1:%2").arg(host).arg(port)};
        QVERIFY(startBoth({}, listen));
        for (const QString &host : hosts)
            QVERIFY2(hub->waitForLog(QStringLiteral("listening on %1:%2").arg(host).arg(port)),
                     qPrintable(hub->log()));
        QStringList loopbacks{"127.0.0.1"};
        QTcpServer ipv6Probe;
        if (ipv6Probe.listen(QHostAddress::LocalHostIPv6, 0)) // this system has IPv6
            loopbacks.append("::1");
        for (const QString &loopback : loopbacks) {
            QTcpSocket client;
            client.connectToHost(loopback, port);
            QVERIFY2(client.waitForConnected(5000), qPrintable(loopback));
            client.write("Meas\r\n");
            QVERIFY2(
                waitUntil([&] { return client.bytesAvailable() > 0 && client.peek(64).contains('\xff'); }),
                qPrintable(loopback));
        }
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
