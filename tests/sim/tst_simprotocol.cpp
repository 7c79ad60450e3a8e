// The simulator binary over a real loopback socket: replies, settings, bad input, reconnects.
#include "tests/sim/simprocess.h"
#include "tests/sim/unitclient.h"
#include "tests/support/loopback.h"

#include <QtTest>

#include <memory>

namespace
{
// Both names are used by every test below: the simulator is started on this address and the client
// connects to it.
const QString address = Loopback::simProtocol[0];
// The Status text of a simulator that has just started, without its start and end bytes. Numbers
// are zero-padded to a fixed width, so a set point of 250 shows as 250 and a gain of 40 as 040.
// Tests compare against it to show that nothing has changed.
const QByteArray freshStatus = "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512";
} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each row
// gets a new simulator process and a new connection. Settings made by one row therefore cannot
// leak into the next.
class SimProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersQueriesByteExact_data();
    void answersQueriesByteExact();
    void measHasFixedWidthFields();
    void readoutsFollowSettings_data();
    void readoutsFollowSettings();
    void settingChangesStatus_data();
    void settingChangesStatus();
    void badLineIsLoggedAndIgnored_data();
    void badLineIsLoggedAndIgnored();
    void endlessLineIsDropped();
    void logShowsTrafficWithTimestamps();
    void survivesReconnects();
    void secondClientWaitsItsTurn();

private:
    std::unique_ptr<SimProcess> sim;
    // Reused by all tests; connectTo() empties its buffer, so frame counts start from zero in each
    // row.
    UnitClient client;
};

void SimProtocolTest::init()
{
    sim = std::make_unique<SimProcess>(address);
    QVERIFY2(sim->start(), qPrintable(sim->stderrText()));
    QVERIFY(client.connectTo(address));
}

// Requiring 0 from stop() makes a row fail when the simulator ends badly, even if the row's own
// checks passed. The client leaves first, so the process is stopped with this connection already
// closed.
void SimProtocolTest::cleanup()
{
    client.disconnect();
    QCOMPARE(sim->stop(), 0);
    sim.reset();
}

void SimProtocolTest::answersQueriesByteExact_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // The length is given because the reply starts with a zero byte, at which a plain C string
    // would end. It counts 1 start byte, 19 characters of text and 1 end byte.
    QTest::newRow("identity") << QByteArray("?\r\n") << QByteArray("\x00?, LUMA100 FW 1.2.3\xFF", 21);
    QTest::newRow("status of a fresh unit")
        << QByteArray("Status\r\n") << QByteArray('\x00' + freshStatus + '\xFF');
    QTest::newRow("bare LF ends a command too")
        << QByteArray("?\n") << QByteArray("\x00?, LUMA100 FW 1.2.3\xFF", 21);
}

// Compares the raw bytes and not the extracted frames, so stray bytes around the frame would also
// fail the test.
void SimProtocolTest::answersQueriesByteExact()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    client.send(request);
    QVERIFY(client.waitForFrames(1));
    QCOMPARE(client.received(), reply);
}

void SimProtocolTest::measHasFixedWidthFields()
{
    const QByteArray text = client.ask("Meas");
    const Readout r = Readout::parse(text);
    // A text that does not fit the fixed-width layout parses to -1, so this check must come before
    // the values are used.
    QVERIFY2(r.optical >= 0, text.constData());
    // A fresh unit holds its 2.50 V set point, with the phase on 90 degrees.
    QCOMPARE(r.status, '0');
    // The readout is in hundredths of a volt: 2.50 V is 250, and 247 to 253 pass.
    QVERIFY2(qAbs(r.optical - 250) <= 3, text.constData());
    QVERIFY2(qAbs(r.phase - 90) <= 1, text.constData());
}

void SimProtocolTest::readoutsFollowSettings_data()
{
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<int>("optical");
    QTest::addColumn<int>("rf"); // -1: whatever the loop needs
    QTest::addColumn<int>("phase");
    QTest::addColumn<char>("status");

    QTest::newRow("closed loop settles on a new set point")
        << QByteArray("OpticalSP 300") << 300 << -1 << 90 << '0';
    // The light tops out at 420 with the RF level at 100, short of the 500 asked for, and status 1
    // reports it. The next row reaches the same levels in open loop with status 0, so only the
    // status column tells the two apart.
    QTest::newRow("closed loop cannot reach 5 V and says so")
        << QByteArray("OpticalSP 500") << 420 << 100 << 90 << '1';
    QTest::newRow("open loop: the RF gain is the RF level")
        << QByteArray("SetLoop o\r\nRFGain 100") << 420 << 100 << 90 << '0';
    QTest::newRow("open loop without RF gives no light")
        << QByteArray("SetLoop o\r\nRFGain 0") << 0 << 0 << 90 << '0';
    QTest::newRow("phase follows its set point") << QByteArray("SetPhase 45") << 250 << -1 << 45 << '0';
}

// Polls as the panel does until the readouts are where the settings take them.
void SimProtocolTest::readoutsFollowSettings()
{
    QFETCH(QByteArray, commands);
    QFETCH(int, optical);
    QFETCH(int, rf);
    QFETCH(int, phase);
    QFETCH(char, status);

    client.send(commands + "\r\n");
    Readout last;
    // Each call sends a fresh Meas. A reply that is missing or malformed leaves the fields at -1
    // and the status at the zero byte. In the row that expects no light, -1 is within 3 of 0 and
    // would pass the optical check, but the other checks still reject it.
    auto arrived = [&] {
        last = Readout::parse(client.ask("Meas"));
        return qAbs(last.optical - optical) <= 3 && (rf < 0 || last.rf == rf) &&
               qAbs(last.phase - phase) <= 1 && last.status == status;
    };
    // Measured against the clock: a sample takes a round trip, which QTRY's step counting does not see.
    QElapsedTimer clock;
    clock.start();
    bool settled = false;
    // The sample is taken before the clock is looked at, so one that starts in time but ends late
    // still counts. The last sample is kept outside the lambda for the failure message.
    while (!(settled = arrived()) && clock.elapsed() < 15000)
        QTest::qWait(20);
    QVERIFY2(settled, qPrintable(QStringLiteral("last Meas: %1 %2 %3 %4")
                                     .arg(QLatin1Char(last.status))
                                     .arg(last.optical)
                                     .arg(last.rf)
                                     .arg(last.phase)));
}

// Each expected text is freshStatus with at most one field changed, which also shows that a
// setting leaves its neighbours alone.
void SimProtocolTest::settingChangesStatus_data()
{
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("OpticalSP") << QByteArray("OpticalSP 300")
                               << QByteArray(
                                      "Status, 0, c, 1, 050, 020, 300, 075, 040, 015, 080000000, 0, 0512");
    QTest::newRow("RFSP") << QByteArray("RFSP 6")
                          << QByteArray("Status, 0, c, 1, 050, 020, 250, 006, 040, 015, 080000000, 0, 0512");
    QTest::newRow("RFGain") << QByteArray("RFGain 100")
                            << QByteArray(
                                   "Status, 0, c, 1, 050, 020, 250, 075, 100, 015, 080000000, 0, 0512");
    QTest::newRow("setpropgain") << QByteArray("setpropgain 7")
                                 << QByteArray(
                                        "Status, 0, c, 1, 007, 020, 250, 075, 040, 015, 080000000, 0, 0512");
    QTest::newRow("setintgain") << QByteArray("setintgain 100")
                                << QByteArray(
                                       "Status, 0, c, 1, 050, 100, 250, 075, 040, 015, 080000000, 0, 0512");
    // The argument is in MHz and Status shows whole hertz in nine digits: 123.456789 becomes
    // 123456789, and 9.5 in the next row becomes 009500000.
    QTest::newRow("SetFreq") << QByteArray("SetFreq 123.456789")
                             << QByteArray(
                                    "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 123456789, 0, 0512");
    QTest::newRow("SetFreq below 100 MHz")
        << QByteArray("SetFreq 9.5")
        << QByteArray("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 009500000, 0, 0512");
    QTest::newRow("SetAmp") << QByteArray("SetAmp 7")
                            << QByteArray(
                                   "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0007");
    QTest::newRow("PhaseGain") << QByteArray("PhaseGain 125")
                               << QByteArray(
                                      "Status, 0, c, 1, 050, 020, 250, 075, 040, 125, 080000000, 0, 0512");
    // Status carries only an on/off flag for tuning, so the argument 10 shows up as 1.
    QTest::newRow("Tune on") << QByteArray("Tune 10")
                             << QByteArray(
                                    "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 1, 0512");
    QTest::newRow("Tune on, then off") << QByteArray("Tune 10\r\nTune 0") << QByteArray(freshStatus);
    QTest::newRow("SetLoop o") << QByteArray("SetLoop o")
                               << QByteArray(
                                      "Status, 0, o, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512");
    QTest::newRow("SetLoop o, then c") << QByteArray("SetLoop o\r\nSetLoop c") << QByteArray(freshStatus);
    QTest::newRow("SetBeam 0") << QByteArray("SetBeam 0")
                               << QByteArray(
                                      "Status, 0, c, 0, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512");
    QTest::newRow("SetBeam 0, then 1") << QByteArray("SetBeam 0\r\nSetBeam 1") << QByteArray(freshStatus);
    QTest::newRow("SetPhase is not in Status") << QByteArray("SetPhase 45") << QByteArray(freshStatus);
}

// The settings and the Status query go out back to back. If a setting were answered, its frame
// would come first and ask() would return that one instead of the status.
void SimProtocolTest::settingChangesStatus()
{
    QFETCH(QByteArray, commands);
    QFETCH(QByteArray, status);

    client.send(commands + "\r\n");
    QCOMPARE(client.ask("Status"), status);
    QCOMPARE(client.frames().size(), 1); // settings are not answered
}

void SimProtocolTest::badLineIsLoggedAndIgnored_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("logged");

    QTest::newRow("unknown") << QByteArray("Reboot") << "tcp ignored Reboot (unknown command)";
    QTest::newRow("letters for a number")
        << QByteArray("OpticalSP abc") << "tcp ignored OpticalSP abc (bad argument)";
    // One above 500, which readoutsFollowSettings_data() uses as an accepted set point.
    QTest::newRow("out of range") << QByteArray("OpticalSP 501")
                                  << "tcp ignored OpticalSP 501 (out of range)";
    QTest::newRow("missing number") << QByteArray("SetAmp") << "tcp ignored SetAmp (missing argument)";
    // The log spells unprintable bytes as a backslash, an x and two hex digits; the doubled
    // backslashes here each stand for one.
    QTest::newRow("control bytes") << QByteArray("Set\x01\x7F\xFE")
                                   << "tcp ignored Set\\x01\\x7F\\xFE (unknown command)";
}

// An unchanged Status shows that the line had no effect and that the link still works after it.
// The log is polled, so the test does not depend on the entry being visible as soon as the reply
// is.
void SimProtocolTest::badLineIsLoggedAndIgnored()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, logged);

    client.send(line + "\r\n");
    QCOMPARE(client.ask("Status"), freshStatus);
    QCOMPARE(client.frames().size(), 1);
    QTRY_COMPARE(sim->logLines(logged).size(), 1);
}

// Sends 8 times 64 KiB, 512 KiB in all, without a line end. The CR LF that follows closes the junk
// line, and the setting after it must take effect, so reading has to resume at the next line. The
// single log entry shows that the drop is reported once per line, not once per 256 bytes.
void SimProtocolTest::endlessLineIsDropped()
{
    const QByteArray junk(64 * 1024, 'A');
    for (int i = 0; i < 8; ++i)
        client.send(junk);
    client.send("\r\nOpticalSP 123\r\n");
    QCOMPARE(client.ask("Status"),
             QByteArray("Status, 0, c, 1, 050, 020, 123, 075, 040, 015, 080000000, 0, 0512"));
    QCOMPARE(client.frames().size(), 1);
    QTRY_COMPARE(sim->logLines("tcp RX line longer than 256 bytes dropped").size(), 1);
}

// Waits for the Meas reply to be logged first, as it is the last of the four expected entries: the
// connection made in init(), the two received lines and the reply.
void SimProtocolTest::logShowsTrafficWithTimestamps()
{
    client.send("OpticalSP 250\r\n");
    client.ask("Meas");
    QTRY_COMPARE(sim->logLines(" tcp TX Meas, ").size(), 1);

    const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} tcp (RX OpticalSP 250|RX Meas|TX "
                       "Meas, 0, \\d{3}, "
                       "\\d{3}, \\d{3}|client connected 127\\.0\\.0\\.\\d+:\\d+)$"));
    const QStringList traffic = sim->logLines(" tcp ");
    QCOMPARE(traffic.size(), 4);
    for (const QString &entry : traffic)
        QVERIFY2(line.match(entry).hasMatch(), qPrintable(entry));
}

// The connection from init() and the final one add to the 15 rounds, giving 17 connects. The final
// one is still open when the log is counted, so there are 16 disconnects.
void SimProtocolTest::survivesReconnects()
{
    constexpr int rounds = 15;
    client.disconnect();
    for (int i = 0; i < rounds; ++i) {
        QVERIFY(client.connectTo(address));
        if (i % 3 == 0) // some clients leave without a word
            QCOMPARE(client.ask("?"), QByteArray("?, LUMA100 FW 1.2.3"));
        client.disconnect();
    }
    QVERIFY(client.connectTo(address));
    QCOMPARE(client.ask("Status"), freshStatus);
    QTRY_COMPARE(sim->logLines("tcp client disconnected").size(), rounds + 1);
    QCOMPARE(sim->logLines("tcp client connected").size(), rounds + 2);
}

// The first exchange makes sure that the first client is being served before the second one
// connects. The second client's query must stay unanswered until the first leaves, and its
// connection is logged as connected only once its turn comes, hence two such entries at the end.
void SimProtocolTest::secondClientWaitsItsTurn()
{
    QCOMPARE(client.ask("?"), QByteArray("?, LUMA100 FW 1.2.3"));

    UnitClient second;
    QVERIFY(second.connectTo(address));
    second.send("Status\r\n");
    QTRY_COMPARE(sim->logLines("tcp client waits, another one is connected").size(), 1);
    QCOMPARE(client.ask("Meas").left(6), QByteArray("Meas, "));
    QVERIFY(second.frames().isEmpty());

    client.disconnect();
    QVERIFY(second.waitForFrames(1)); // its command was kept for it
    QCOMPARE(second.frames(), QList<QByteArray>{freshStatus});
    QCOMPARE(sim->logLines("tcp client connected").size(), 2);
    second.disconnect();
}

// Provides an application object without a GUI, which the sockets and timed waits need. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SimProtocolTest)
#include "tst_simprotocol.moc"
