// The TCP link against listeners on loopback: coming up, the ways an attempt fails, the unit going away,
// closing while the unit does not read, and a flood reaching the holder in bounded slices; each with Qt's
// buffers and unbuffered.

#include "tests/support/idlelistener.h"
#include "tests/support/loopback.h"
#include "unitlink/tcplink.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <optional>

using UnitLink::Failure;
using UnitLink::TcpLink;

// Runs a TcpLink against listeners on port 2101 of several loopback hosts, with the test playing
// the unit. Listener accepts a connection and hands over its socket; IdleListener serves where an
// attempt must hang or nothing may be read. Connecting, receiving and closing finish in the event
// loop, so a test attaches its spies, calls open() and then waits with the QTRY macros. It must
// also wait for the unit's socket before using it, since that pointer is null until the server has
// reported the connection.
Q_DECLARE_METATYPE(UnitLink::Failure)

namespace
{
UnitLink::Address at(const QString &host)
{
    // The same port as in Listener; the two must change together. Listeners can share it because
    // each binds to its own host.
    return {host, 2101};
}

// A unit that accepts one connection and keeps it.
struct Listener {
    explicit Listener(const QString &host)
    {
        server.listen(QHostAddress(host), 2101);
        // Runs only once the event loop delivers the signal, and a further connection would
        // replace the client.
        QObject::connect(&server, &QTcpServer::newConnection,
                         [this] { client = server.nextPendingConnection(); });
    }
    QTcpServer server;
    // The server owns the socket; the QPointer turns null if the socket is deleted, instead of
    // dangling.
    QPointer<QTcpSocket> client;
};
} // namespace

class TestTcpLink : public QObject
{
    Q_OBJECT

public:
    explicit TestTcpLink(bool unbuffered = false) : unbuffered(unbuffered) {}

private:
    // A link in the mode under test.
    struct Link : TcpLink {
        Link(const QString &host, bool unbuffered) : TcpLink(at(host)) { setUnbuffered(unbuffered); }
    };
    const bool unbuffered;

private slots:
    void initTestCase() { qRegisterMetaType<UnitLink::Failure>(); }

    void bytesBothWaysThenClosed()
    {
        Listener unit(Loopback::tcpLink[0]);
        Link link(Loopback::tcpLink[0], unbuffered);
        QSignalSpy up(&link, &TcpLink::up);
        QSignalSpy received(&link, &TcpLink::received);
        QSignalSpy down(&link, &TcpLink::down);

        link.open();
        QCOMPARE(link.state(), TcpLink::State::Opening);
        QTRY_COMPARE(up.count(), 1);
        QTRY_VERIFY(unit.client);

        QByteArray atUnit;
        connect(unit.client, &QTcpSocket::readyRead, this, [&] { atUnit += unit.client->readAll(); });
        QSignalSpy allWritten(&link, &TcpLink::allWritten);
        link.write("Meas\r\n");
        if (unbuffered) // handed to the system at once
            QCOMPARE(link.unsentBytes(), 0);
        QTRY_COMPARE(allWritten.count(), 1);
        QTRY_COMPARE(atUnit, QByteArray("Meas\r\n"));
        unit.client->write("\0Meas, 0, 245\xff", 14);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("\0Meas, 0, 245\xff", 14));

        link.close();
        QTRY_COMPARE(down.count(), 1);
        QCOMPARE(down.at(0).at(0).toString(), QString());
        QVERIFY(!link.isUp());
        QTRY_COMPARE(unit.client->state(), QAbstractSocket::UnconnectedState);
        // Nothing is written once the link is closed.
        link.write("Meas\r\n");
        QCOMPARE(link.unsentBytes(), 0);
    }

    void failedAttempts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("reason");

        QTest::newRow("nothing listens")
            << Loopback::tcpLink[1] << Failure::Refused << "refused the connection: no unit listens there";
        QTest::newRow("the attempt hangs")
            << Loopback::tcpLink[2] << Failure::TimedOut << "no connection within 300 ms";
    }

    void failedAttempts()
    {
        QFETCH(QString, host);
        std::optional<IdleListener> hanging;
        if (host == Loopback::tcpLink[2]) {
            hanging.emplace(host);
            QVERIFY(hanging->fill());
        }
        Link link(host, unbuffered);
        link.setConnectTimeout(300);
        QSignalSpy failed(&link, &TcpLink::openFailed);
        QSignalSpy up(&link, &TcpLink::up);

        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QTEST(failed.at(0).at(0).value<Failure>(), "failure");
        QTEST(failed.at(0).at(1).toString(), "reason");
        QCOMPARE(link.state(), TcpLink::State::Closed);
        QCOMPARE(up.count(), 0);
    }

    void unitClosingEndsTheLinkWithItsReason()
    {
        Listener unit(Loopback::tcpLink[3]);
        Link link(Loopback::tcpLink[3], unbuffered);
        QSignalSpy down(&link, &TcpLink::down);
        link.open();
        QTRY_VERIFY(link.isUp() && unit.client);

        unit.client->close();
        QTRY_COMPARE(down.count(), 1);
        QCOMPARE(down.at(0).at(0).toString(), QStringLiteral("the unit closed the connection"));
        QCOMPARE(link.state(), TcpLink::State::Closed);
    }

    // A unit that takes the connection but reads nothing would hold a close for as long as bytes wait.
    void closeEndsWithinItsGraceWhateverWaits()
    {
        IdleListener unread(Loopback::tcpLink[4]);
        Link link(Loopback::tcpLink[4], unbuffered);
        QSignalSpy down(&link, &TcpLink::down);
        link.open();
        QTRY_VERIFY(link.isUp());
        link.write(QByteArray(8 * 1024 * 1024, 'x'));

        link.close(200);
        QCOMPARE(link.state(), TcpLink::State::Closing);
        QTRY_COMPARE(down.count(), 1);
        QCOMPARE(down.at(0).at(0).toString(), QString());
    }

    // A flood reaches the holder in slices no larger than asked for, in order, and each slice waits for the
    // event loop.
    void floodArrivesInBoundedSlices()
    {
        Listener unit(Loopback::tcpLink[5]);
        Link link(Loopback::tcpLink[5], unbuffered);
        link.setReadChunkBytes(4096);
        QByteArray got;
        qint64 largest = 0;
        connect(&link, &TcpLink::received, this, [&](const QByteArray &bytes) {
            got += bytes;
            largest = qMax<qint64>(largest, bytes.size());
        });
        link.open();
        QTRY_VERIFY(link.isUp() && unit.client);

        QByteArray flood;
        for (int i = 0; flood.size() < 256 * 1024; ++i)
            flood += QByteArray::number(i) + ',';
        unit.client->write(flood);
        QTRY_COMPARE(got.size(), flood.size());
        QCOMPARE(got, flood);
        QVERIFY2(largest <= 4096, qPrintable(QString::number(largest)));
    }

    // A new attempt while one runs gives the first up silently.
    void openAgainGivesTheRunningAttemptUp()
    {
        IdleListener hanging(Loopback::tcpLink[2]);
        QVERIFY(hanging.fill());
        Listener unit(Loopback::tcpLink[6]);
        Link link(Loopback::tcpLink[2], unbuffered);
        QSignalSpy failed(&link, &TcpLink::openFailed);
        QSignalSpy up(&link, &TcpLink::up);
        link.open();

        link.setAddress(at(Loopback::tcpLink[6]));
        link.open();
        QTRY_COMPARE(up.count(), 1);
        QCOMPARE(failed.count(), 0);
    }
};

// The same cases unbuffered, as the Tango server holds its unit.
class TestUnbufferedTcpLink : public TestTcpLink
{
    Q_OBJECT

public:
    TestUnbufferedTcpLink() : TestTcpLink(true) {}
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestTcpLink buffered;
    TestUnbufferedTcpLink unbuffered;
    const int failedBuffered = QTest::qExec(&buffered, argc, argv);
    return failedBuffered + QTest::qExec(&unbuffered, argc, argv);
}

#include "tst_tcplink.moc"
