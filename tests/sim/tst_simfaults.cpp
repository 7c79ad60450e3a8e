// Each fault flag of the simulator binary doing what it says, seen from a client on the wire.
#include "tests/sim/simprocess.h"
#include "tests/sim/unitclient.h"
#include "tests/support/loopback.h"

#include <QElapsedTimer>
#include <QtTest>

namespace
{
const QString address = Loopback::simFaults[0];
// The doubled backslashes leave the escapes to the regular expression, so the pattern text itself
// holds no zero byte. The question mark and the dots are escaped to match literally.
const QString identity = QStringLiteral("\\x00\\?, LUMA100 FW 1\\.2\\.3\\xff");
const QString freshStatus =
    QStringLiteral("\\x00Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512\\xff");
const QByteArray freshStatusText = "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512";
// The three numbers come from the running plant model and vary, so just their width is fixed here.
const QString anyMeas = QStringLiteral("\\x00Meas, 0, \\d{3}, \\d{3}, \\d{3}\\xff");

// The text a flooding unit puts into frame k.
QByteArray floodText(int k)
{
    auto three = [](int v) { return QByteArray::number(v).rightJustified(3, '0'); };
    // Writes k in groups of three digits, highest first: 1234 gives 000, 001, 234 and 3000 gives
    // 000, 003, 000. Each frame of a flood thus has its own text, so a lost, repeated or swapped
    // one shows.
    return "Meas, 0, " + three(k / 1000000 % 1000) + ", " + three(k / 1000 % 1000) + ", " + three(k % 1000);
}
} // namespace

// Each test, and each row, starts its own simulator on the one shared address. The SimProcess
// destructor stops it at the end of the scope, which frees the address for the next.
class SimFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void flagShapesTheReplyBytes_data();
    void flagShapesTheReplyBytes();
    void splitFrameArrivesInPieces();
    void delayHoldsRepliesBack();
    void dropAfterClosesTheConnection();
    void floodAnswersFirstMeasWithManyFrames();
};

void SimFaultsTest::flagShapesTheReplyBytes_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("request");
    // The number of frames to wait for before the bytes are compared. Echoes and stray bytes are
    // not counted but have to match the pattern.
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("pattern"); // over every byte received, as Latin-1

    QTest::newRow("no flag") << QStringList() << QByteArray("?\r\nStatus\r\n") << 2 << identity + freshStatus;
    QTest::newRow("--ignore-identity leaves ? unanswered")
        << QStringList{"--ignore-identity"} << QByteArray("?\r\nStatus\r\n") << 1 << freshStatus;
    // SetAmp is echoed but gets no reply frame, so one frame is expected for two lines. The ? is
    // sent with a bare LF and comes back with CR LF.
    QTest::newRow("--echo repeats each line before its reply")
        << QStringList{"--echo"} << QByteArray("SetAmp 7\r\n?\n") << 1 << "SetAmp 7\r\n\\?\r\n" + identity;
    QTest::newRow("--coalesce writes each frame twice")
        << QStringList{"--coalesce"} << QByteArray("?\r\n") << 2 << identity + identity;
    // The stray bytes may be anything but 0x00 and 0xFF, the two that mark a frame, so a client
    // can still find where each frame starts.
    QTest::newRow("--garbage puts stray bytes before each frame")
        << QStringList{"--garbage"} << QByteArray("?\r\nStatus\r\n") << 2
        << "[^\\x00\\xff]+" + identity + "[^\\x00\\xff]+" + freshStatus;
    QTest::newRow("--status-byte replaces the model's status")
        << QStringList{"--status-byte", "E"} << QByteArray("Meas\r\n") << 1
        << QStringLiteral("\\x00Meas, E, \\d{3}, \\d{3}, \\d{3}\\xff");
    QTest::newRow("--split keeps every byte in order")
        << QStringList{"--split", "3"} << QByteArray("?\r\nStatus\r\n") << 2 << identity + freshStatus;
    QTest::newRow("--delay keeps the order")
        << QStringList{"--delay", "40"} << QByteArray("?\r\nStatus\r\nMeas\r\n") << 3
        << identity + freshStatus + anyMeas;
    // One request gives one echo and, through --coalesce, two frames, each with its own stray
    // bytes in front.
    QTest::newRow("all of them at once")
        << QStringList{"--split", "5", "--delay", "20", "--echo", "--coalesce", "--garbage"}
        << QByteArray("Status\r\n") << 2
        << "Status\r\n[^\\x00\\xff]+" + freshStatus + "[^\\x00\\xff]+" + freshStatus;
}

void SimFaultsTest::flagShapesTheReplyBytes()
{
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, request);
    QFETCH(int, frames);
    QFETCH(QString, pattern);

    SimProcess sim(address);
    QVERIFY2(sim.start(flags), qPrintable(sim.stderrText()));
    UnitClient client;
    QVERIFY(client.connectTo(address));
    client.send(request);
    QVERIFY(client.waitForFrames(frames));

    // Anchored at both ends, so a surplus byte before, between or after the frames fails the row.
    const QRegularExpression expected(QLatin1Char('^') + pattern + QLatin1Char('$'));
    const QByteArray bytes = client.received();
    const QString got = QString::fromLatin1(bytes.constData(), bytes.size()); // keeps the 0x00 bytes
    QVERIFY2(expected.match(got).hasMatch(), bytes.toPercentEncoding().constData());
}

void SimFaultsTest::splitFrameArrivesInPieces()
{
    SimProcess sim(address);
    QVERIFY2(sim.start({"--split", "2"}), qPrintable(sim.stderrText()));
    UnitClient client;
    QVERIFY(client.connectTo(address));
    client.send("Status\r\n");
    QVERIFY(client.waitForFrames(1));
    QCOMPARE(client.frames(), QList<QByteArray>{freshStatusText});
    // 35 pieces, 2 ms apart: a client that reads them all at once has not been split for.
    QVERIFY2(client.deliveries() > 1, "the frame arrived in one delivery");
    // The log shows the frame once, not per piece.
    QCOMPARE(sim.logLines("tcp TX Status").size(), 1);
}

void SimFaultsTest::delayHoldsRepliesBack()
{
    SimProcess sim(address);
    QVERIFY2(sim.start({"--delay", "300"}), qPrintable(sim.stderrText()));
    UnitClient client;
    QVERIFY(client.connectTo(address));
    // Started after the connection is up, so the time to connect cannot help to reach the 300 ms.
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    QCOMPARE(client.ask("?"), QByteArray("?, LUMA100 FW 1.2.3"));
    // A lower bound only: the reply may come later on a busy machine, never sooner.
    QVERIFY2(sinceAsked.elapsed() >= 300, qPrintable(QString::number(sinceAsked.elapsed())));
}

void SimFaultsTest::dropAfterClosesTheConnection()
{
    SimProcess sim(address);
    QVERIFY2(sim.start({"--drop-after", "2"}), qPrintable(sim.stderrText()));
    UnitClient client;
    for (int round = 0; round < 2; ++round) { // the count starts again with every connection
        QVERIFY(client.connectTo(address));
        QCOMPARE(client.ask("?"), QByteArray("?, LUMA100 FW 1.2.3"));
        // The ? was the first command and Status is the second, which reaches the limit; Meas is
        // sent along with it but must stay unread.
        client.send("Status\r\nMeas\r\n"); // the third command is never read
        QVERIFY(client.waitForDisconnected());
        // Two frames in the second round as well: frames() covers the current connection, not both
        // together.
        QCOMPARE(client.frames().size(), 2);
        QCOMPARE(client.frames().last(), freshStatusText);
    }
    // The simulator writes its log from another process, so the lines may come a little after the
    // client sees the connection close. Waiting for both of them first makes the check for the
    // absent Meas meaningful.
    QTRY_COMPARE(sim.logLines("tcp dropping the connection after 2 commands").size(), 2);
    QCOMPARE(sim.logLines("tcp RX Meas").size(), 0);
}

void SimFaultsTest::floodAnswersFirstMeasWithManyFrames()
{
    constexpr int count = 3000;
    SimProcess sim(address);
    QVERIFY2(sim.start({"--flood", QString::number(count)}), qPrintable(sim.stderrText()));
    UnitClient client;
    QVERIFY(client.connectTo(address));
    client.send("Meas\r\n");
    // The second argument allows up to 20 s for the 3000 frames.
    QVERIFY(client.waitForFrames(count, 20000));

    const QList<QByteArray> frames = client.frames();
    QCOMPARE(frames.size(), count);
    for (int k = 1; k <= count; ++k)
        QCOMPARE(frames.at(k - 1), floodText(k));
    // A literal text, so a mistake in floodText() could not hide by matching itself.
    QCOMPARE(frames.last(), QByteArray("Meas, 0, 000, 003, 000"));

    // Later queries get one frame each again.
    const Readout next = Readout::parse(client.ask("Meas"));
    QCOMPARE(next.status, '0');
    // One more than the flood, so no late surplus frame has slipped in.
    QCOMPARE(client.frames().size(), count + 1);
    QTRY_COMPARE(sim.logLines("tcp TX 3000 Meas frames (flood), last Meas, 0, 000, 003, 000").size(), 1);
    // Matches the single reply after the flood. The flood's summary line has the count between TX
    // and Meas, so it is not picked up here, and a log line per flooded frame would raise the
    // number.
    QCOMPARE(sim.logLines("tcp TX Meas, ").size(), 1);
}

QTEST_GUILESS_MAIN(SimFaultsTest)
#include "tst_simfaults.moc"
