#include "tests/ctl/ctlprocess.h"
#include "tests/sim/simprocess.h"

#include "tests/support/fakeunit.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace
{

// Times must be in UTC, marked by Z, with exactly three digits of milliseconds. The anchors refuse
// anything before or after.
const QRegularExpression isoTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));

// The simulator's settings at start, as status prints them.
const QString simulatorStatus = QStringLiteral("field-1     0\n"
                                               "loop        closed\n"
                                               "beam        first\n"
                                               "prop-gain   50 %\n"
                                               "int-gain    20 %\n"
                                               "optical     2.50 V\n"
                                               "rf-level    75 %\n"
                                               "rf-gain     40 %\n"
                                               "phase-gain  1.5 %\n"
                                               "frequency   80.000 MHz\n"
                                               "field-11    0\n"
                                               "amplitude   512\n");

// Text that does not parse gives an empty object, so the caller's next comparison of a key fails
// and no separate error check is needed.
QJsonObject jsonObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

} // namespace

// Every command of lumatrolctl against the real simulator, over TCP and over its pseudo-terminal; the set
// lines as the simulator logged them; and a fake unit for answers the simulator never gives.
class TestCtlCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The simulator offers its pseudo-terminal at the path that serial hands to lumatrolctl
        // below, so both links lead to the same unit and the same settings.
        QVERIFY2(sim.start({"--pty", sim.path("pty")}), qPrintable(sim.stderrText()));
        tcp = QStringList{"--host", Loopback::ctlCommands[0]};
        serial = QStringList{"--serial", sim.path("pty")};
    }

    void cleanupTestCase() { QCOMPARE(sim.stop(), 0); }

    void identifyAndStatus_data()
    {
        QTest::addColumn<bool>("overSerial");
        QTest::newRow("TCP") << false;
        QTest::newRow("serial") << true;
    }

    void identifyAndStatus()
    {
        QFETCH(bool, overSerial);
        const QStringList link = overSerial ? serial : tcp;

        CtlResult result = runCtl(link + QStringList{"identify"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QString("LUMA100 FW 1.2.3\n"));
        QCOMPARE(result.err, QString());

        result = runCtl(link + QStringList{"identify", "--json"});
        QCOMPARE(result.exitCode, 0);
        const QJsonObject identity = jsonObject(result.out);
        QCOMPARE(identity.value("identity").toString(), QString("LUMA100 FW 1.2.3"));
        QVERIFY2(isoTime.match(identity.value("time").toString()).hasMatch(), qPrintable(result.out));

        result = runCtl(link + QStringList{"status"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, simulatorStatus);
    }

    void statusAsJson()
    {
        // The option stands before the command here and after it in identifyAndStatus(); both
        // orders have to work.
        const CtlResult result = runCtl(tcp + QStringList{"--json", "status"});
        QCOMPARE(result.exitCode, 0);
        // The object must fill exactly one line, so the only newline is the one at the end.
        QVERIFY2(result.out.endsWith("}\n") && result.out.count('\n') == 1, qPrintable(result.out));
        QJsonObject status = jsonObject(result.out);
        // take() removes the time once its form is checked. What remains is fixed and can be
        // compared as a whole, which also catches a missing or an extra key.
        QVERIFY2(isoTime.match(status.take("time").toString()).hasMatch(), qPrintable(result.out));
        // field_1 and field_11 are expected as strings, "0", while amplitude is a number: 512 and
        // "512" would not compare equal.
        const QJsonObject expected{
            {"field_1", "0"},        {"loop", "closed"},    {"beam", "first"},    {"prop_gain_pct", 50},
            {"int_gain_pct", 20},    {"optical_v", 2.5},    {"rf_level_pct", 75}, {"rf_gain_pct", 40},
            {"phase_gain_pct", 1.5}, {"frequency_mhz", 80}, {"field_11", "0"},    {"amplitude", 512},
        };
        QCOMPARE(status, expected);
    }

    void meas_data()
    {
        QTest::addColumn<bool>("overSerial");
        QTest::newRow("TCP") << false;
        QTest::newRow("serial") << true;
    }

    void meas()
    {
        QFETCH(bool, overSerial);
        const QStringList link = overSerial ? serial : tcp;

        CtlResult result = runCtl(link + QStringList{"meas"});
        QCOMPARE(result.exitCode, 0);
        // The pattern pins labels, units and order but leaves the readings open, since they are
        // measured values; only the status must be 0.
        const QRegularExpression text(
            "^status +0 \\(OK\\)\noptical +\\d\\.\\d\\d V\nrf-level +\\d+ %\nphase +\\d+ deg\n$");
        QVERIFY2(text.match(result.out).hasMatch(), qPrintable(result.out));

        result = runCtl(link + QStringList{"meas", "--json"});
        QCOMPARE(result.exitCode, 0);
        const QJsonObject meas = jsonObject(result.out);
        // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order
        // was printed. Comparing whole lists catches a key too many as well as one too few.
        QCOMPARE(QStringList(meas.keys()),
                 QStringList({"optical_v", "phase_deg", "rf_level_pct", "status", "time"}));
        QCOMPARE(meas.value("status").toString(), QString("0"));
        QVERIFY(meas.value("optical_v").isDouble() && meas.value("rf_level_pct").isDouble());
        QVERIFY2(isoTime.match(meas.value("time").toString()).hasMatch(), qPrintable(result.out));
    }

    void setSendsThePanelsLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");

        // The expected lines show the scaling on the wire. The optical set point goes out in
        // hundredths of a volt, so 2.5 becomes 250; phase-gain in tenths of a percent, so 12.5
        // becomes 125; the frequency stays in MHz with six decimals.
        QTest::newRow("optical") << QStringList{"optical", "2.5"} << "OpticalSP 250";
        QTest::newRow("rf-level") << QStringList{"rf-level", "75"} << "RFSP 75";
        QTest::newRow("rf-gain") << QStringList{"rf-gain", "40"} << "RFGain 40";
        QTest::newRow("phase") << QStringList{"phase", "90"} << "SetPhase 90";
        QTest::newRow("prop-gain") << QStringList{"prop-gain", "55"} << "setpropgain 55";
        QTest::newRow("int-gain") << QStringList{"int-gain", "25"} << "setintgain 25";
        QTest::newRow("frequency") << QStringList{"frequency", "123.456"} << "SetFreq 123.456000";
        QTest::newRow("amplitude") << QStringList{"amplitude", "512"} << "SetAmp 512";
        QTest::newRow("phase-gain") << QStringList{"phase-gain", "12.5"} << "PhaseGain 125";
        QTest::newRow("tune") << QStringList{"tune", "10"} << "Tune 10";
        // The word off is sent as 0. The number 0 itself is refused, as
        // refusedValuesSendNothing_data() shows, so off is the one way to send it.
        QTest::newRow("tune off") << QStringList{"tune", "off"} << "Tune 0";
        QTest::newRow("loop open") << QStringList{"loop", "open"} << "SetLoop o";
        QTest::newRow("loop closed") << QStringList{"loop", "closed"} << "SetLoop c";
        QTest::newRow("beam zero") << QStringList{"beam", "zero"} << "SetBeam 0";
        QTest::newRow("beam first") << QStringList{"beam", "first"} << "SetBeam 1";
    }

    void setSendsThePanelsLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        for (const QString channel : {"tcp", "pty"}) {
            const int before = sim.logLines(channel + " RX ").size();
            const CtlResult result =
                runCtl((channel == QLatin1String("tcp") ? tcp : serial) + QStringList{"set"} + arguments);
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.out + result.err, QString());
            // The line, as the unit received it, and the question whose answer shows it was taken in.
            QVERIFY(waitUntil([&] { return sim.logLines(channel + " RX ").size() > before + 1; }));
            const QStringList received = sim.logLines(channel + " RX ").mid(before);
            QCOMPARE(received.size(), 2);
            QVERIFY2(received.first().endsWith(channel + " RX " + line), qPrintable(received.first()));
            QVERIFY2(received.last().endsWith(channel + " RX ?"), qPrintable(received.last()));
        }
    }

    void verifyReadsTheSettingsBack()
    {
        const CtlResult result = runCtl(tcp + QStringList{"set", "--verify", "optical", "3.1"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QString());
        QStringList received = sim.logLines("tcp RX ");
        // The log also holds the lines of earlier tests, so only the last two are looked at: the
        // setting, then the Status question that reads it back. 3.1 V goes out as 310, and the
        // last Status reply must carry 310 as well.
        received = received.mid(received.size() - 2);
        QVERIFY2(received.at(0).endsWith("RX OpticalSP 310") && received.at(1).endsWith("RX Status"),
                 qPrintable(received.join('\n')));
        const QStringList replies = sim.logLines("tcp TX Status, ");
        QVERIFY2(!replies.isEmpty() && replies.last().contains(", 310, "), qPrintable(replies.join('\n')));
    }

    void refusedValuesSendNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("optical above 5 V")
            << QStringList{"optical", "7"} << "set optical: 7 is out of range: 0.00 to 5.00 V";
        // A leading dash must not turn the value into an option: -1 has to reach the range check
        // and be refused there.
        QTest::newRow("optical below zero")
            << QStringList{"optical", "-1"} << "set optical: -1 is out of range: 0.00 to 5.00 V";
        QTest::newRow("phase beyond the slider") << QStringList{"phase", "200"} << "0 to 180 deg";
        // One step of the three decimals in the message above the limit, so rounding to fewer
        // digits before the check would wrongly let it through.
        QTest::newRow("frequency above 250 MHz")
            << QStringList{"frequency", "250.001"} << "0.000 to 250.000 MHz";
        QTest::newRow("phase-gain above 25 %") << QStringList{"phase-gain", "30"} << "0.0 to 25.0 %";
        QTest::newRow("amplitude above 1023") << QStringList{"amplitude", "2000"} << "0 to 1023";
        // Zero has a meaning of its own on the wire, where it switches tuning off, so the numbers
        // start at 1.
        QTest::newRow("tune 0") << QStringList{"tune", "0"} << "1 to 100 % or off";
        QTest::newRow("loop neither open nor closed")
            << QStringList{"loop", "half"} << "set loop: \"half\" is not a value it takes: open or closed";
        QTest::newRow("not a number") << QStringList{"rf-level", "lots"} << "0 to 100 %";
        QTest::newRow("a value that starts with a dash is a value")
            << QStringList{"optical", "-inf"}
            << "set optical: \"-inf\" is not a value it takes: 0.00 to 5.00 V";
        QTest::newRow("a dashed value before an option")
            << QStringList{"rf-level", "-x", "--verify"} << "set rf-level: \"-x\" is not a value it takes";
    }

    void refusedValuesSendNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The number of connections must be the same after the run: a value is refused before
        // lumatrolctl connects, so the unit's link is not even touched.
        const int connections = sim.logLines("client connected").size();
        const CtlResult result = runCtl(tcp + QStringList{"set"} + arguments);
        // A refused value gives 3 and a malformed command line gives 2, so a script can tell the
        // two apart.
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.err.startsWith("lumatrolctl: ") && result.err.contains(message) &&
                     result.err.count('\n') == 1,
                 qPrintable(result.err));
        QCOMPARE(sim.logLines("client connected").size(), connections);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        const QString host = Loopback::ctlCommands[0];
        QTest::newRow("no place") << QStringList{"identify"} << "--host ADDR[:PORT] or --serial PATH";
        QTest::newRow("two places") << QStringList{"--host", host, "--serial", "/dev/null", "identify"}
                                    << "--host ADDR[:PORT] or --serial PATH";
        QTest::newRow("no command") << QStringList{"--host", host} << "no command";
        QTest::newRow("unknown command")
            << QStringList{"--host", host, "reboot"} << "unknown command \"reboot\"";
        QTest::newRow("unknown option") << QStringList{"--host", host, "--fast", "meas"} << "fast";
        // A TCP port ends at 65535, so 99999 is refused while the option is read and nothing is
        // looked up or connected.
        QTest::newRow("bad host") << QStringList{"--host", "127.0.0.1:99999", "meas"} << "--host";
        QTest::newRow("bad timeout") << QStringList{"--host", host, "--timeout", "0", "meas"} << "--timeout";
        QTest::newRow("set without value") << QStringList{"--host", host, "set", "optical"} << "NAME VALUE";
        QTest::newRow("unknown setting")
            << QStringList{"--host", host, "set", "power", "1"} << "unknown setting \"power\"";
        // The Status reply has a phase gain but no phase, so there would be nothing to compare the
        // value with. The call is refused before the setting is sent.
        QTest::newRow("verify what Status does not carry")
            << QStringList{"--host", host, "set", "--verify", "phase", "90"} << "does not report the phase";
        QTest::newRow("query with an argument")
            << QStringList{"--host", host, "meas", "now"} << "no arguments";
        // monitor chooses its output by --format, so --json is turned down with a message that
        // names the option to use instead.
        QTest::newRow("json with monitor")
            << QStringList{"--host", host, "--json", "monitor"} << "--format jsonl";
        QTest::newRow("monitor option elsewhere")
            << QStringList{"--host", host, "--count", "3", "meas"} << "--count applies to monitor only";
        QTest::newRow("count and duration")
            << QStringList{"--host", host, "monitor", "--count", "3", "--duration", "1"}
            << "give one of them";
        QTest::newRow("unknown format") << QStringList{"--host", host, "monitor", "--format", "xml"} << "xml";
        QTest::newRow("negative interval")
            << QStringList{"--host", host, "monitor", "--interval", "-5"} << "--interval";
        // Out of lock could never end.
        QTest::newRow("hysteresis as wide as the band")
            << QStringList{"--host", host, "monitor", "--alarms", "--alarm-band", "0.1", "--alarm-hysteresis",
                           "0.1"}
            << "--alarm-hysteresis: must be narrower than the band (0.1 V)";
        QTest::newRow("influx URL without database")
            << QStringList{"--host", host, "monitor", "--influx-url", "http://127.0.0.1:8086/write"}
            << "no database";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const int connections = sim.logLines("client connected").size();
        const CtlResult result = runCtl(arguments);
        // These calls are wrong in themselves and give 2. The check command differs: its usage
        // errors give 3, because 2 means critical to a monitoring system.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.startsWith("lumatrolctl: ") && result.err.contains(message) &&
                     result.err.count('\n') == 1,
                 qPrintable(result.err));
        // Usage errors belong on stderr alone, so a script that captures standard output gets
        // nothing it could take for a reading.
        QCOMPARE(result.out, QString());
        QCOMPARE(sim.logLines("client connected").size(), connections);
    }

    // Output that never arrived is a failure: one line on stderr, exit 7, whatever was asked.
    void aFullStandardOutputIsAnError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QStringList tcp{"--host", Loopback::ctlCommands[0]};
        QTest::newRow("identify") << tcp + QStringList{"identify"};
        QTest::newRow("status") << tcp + QStringList{"status"};
        QTest::newRow("meas as JSON") << tcp + QStringList{"meas", "--json"};
        // Help and version need no unit, so these rows name no host; their output must be checked
        // for write errors all the same.
        QTest::newRow("help") << QStringList{"--help"};
        QTest::newRow("version") << QStringList{"--version"};
    }

    void aFullStandardOutputIsAnError()
    {
        QFETCH(QStringList, arguments);
        CtlProcess ctl;
        // On Linux this device can be opened, but each write to it fails with "No space left on
        // device", the system's text that ends the expected message.
        ctl.setOutputFile("/dev/full");
        ctl.start(arguments);
        QVERIFY(ctl.waitForFinished());
        QCOMPARE(ctl.exitCode(), 7);
        QCOMPARE(ctl.err(),
                 QString("lumatrolctl: cannot write to standard output: No space left on device\n"));
    }

    void helpAndVersion()
    {
        const CtlResult help = runCtl({"--help"});
        QCOMPARE(help.exitCode, 0);
        // Spot checks rather than the full text: commands, ranges, the rounding rule and the exit
        // statuses must be mentioned, while the wording around them may change.
        for (const char *expected :
             {"identify", "status", "meas", "set NAME VALUE", "monitor", "--influx-url",
              "optical     0.00 to 5.00 V", "tune        1 to 100 % or off", "halves away from zero",
              "one TCP client at a time", "lumatrol-hub", "Exit status", "5 the unit was silent"})
            QVERIFY2(help.out.contains(expected), expected);
        // It reads in an 80-column terminal, as the manual page made from it does; the usage line holds the
        // path the program was started by.
        for (const QString &line : help.out.split('\n'))
            QVERIFY2(line.size() <= 80 || line.startsWith("Usage: "), qPrintable(line));

        const CtlResult version = runCtl({"--version"});
        QCOMPARE(version.exitCode, 0);
        // Exactly three numbers and one newline, so a script can take the version apart without
        // trimming anything else.
        QVERIFY2(QRegularExpression("^lumatrolctl \\d+\\.\\d+\\.\\d+\n$").match(version.out).hasMatch(),
                 qPrintable(version.out));
    }

    // Answers the simulator never gives: settings that do not show the value just sent, a truncated reply.
    void unusualUnit_data()
    {
        QTest::addColumn<QByteArray>("statusReply");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        // The sixth field after the name, 250, is the optical set point: 2.50 V. The run asks for
        // 3.00 V, which would read back as 300, so the settings contradict it and the exit status
        // is 6.
        QTest::newRow("the unit keeps its optical set point")
            << QByteArray("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512")
            << QStringList{"set", "optical", "3", "--verify"} << 6
            << "set optical: the unit did not take 3.00 V; its settings show 2.50 V";
        QTest::newRow("the unit stays in closed loop")
            << QByteArray("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512")
            << QStringList{"set", "loop", "open", "--verify"} << 6
            << "did not take open; its settings show closed";
        // This reply stops after field 4 and the optical set point is field 6. The value is
        // neither confirmed nor contradicted, so the status is 1 for a bad reply, not 6 for a
        // setting not taken.
        QTest::newRow("a truncated reply does not verify")
            << QByteArray("Status, 0, c, 1, 050") << QStringList{"set", "optical", "3", "--verify"} << 1
            << "ended before its optical field";
        QTest::newRow("a truncated reply is printed as far as it goes")
            << QByteArray("Status, 0, c, 1, 050") << QStringList{"status"} << 1
            << "ended after field 4 of 12";
    }

    void unusualUnit()
    {
        QFETCH(QByteArray, statusReply);
        QFETCH(QStringList, arguments);
        FakeUnit unit(Loopback::ctlCommands[1]);
        QVERIFY(unit.isListening());
        // Only Status gets the row's framed reply; for the setting itself the callback returns an
        // empty array. Capturing statusReply by reference works because it is declared before unit
        // and so outlives it.
        unit.setAnswer(
            [&](const QByteArray &line) { return line == "Status" ? frame(statusReply) : QByteArray(); });
        const CtlResult result = runCtl(QStringList{"--host", Loopback::ctlCommands[1]} + arguments);
        // QTEST fetches the expected value from the named column itself, which is why this one has
        // no QFETCH.
        QTEST(result.exitCode, "exitCode");
        QFETCH(QString, message);
        QVERIFY2(result.err.contains(message) && result.err.count('\n') == 1, qPrintable(result.err));
        // The four fields that did arrive must still be printed, in the usual form, although the
        // run ends with status 1: the error line comes in addition to the output and does not
        // replace it.
        if (arguments.first() == QLatin1String("status"))
            QCOMPARE(result.out,
                     QString("field-1     0\nloop        closed\nbeam        first\nprop-gain   50 %\n"));
    }

private:
    // The simulator keeps this address until cleanupTestCase(), so the fake unit in unusualUnit()
    // listens at index 1, where the two cannot collide.
    SimProcess sim{Loopback::ctlCommands[0]};
    QStringList tcp;
    QStringList serial;
};

// Gives the test a QCoreApplication and no GUI, so it runs without a display yet has the event
// loop that the child processes and the fake unit depend on.
QTEST_GUILESS_MAIN(TestCtlCommands)
#include "tst_ctlcommands.moc"
