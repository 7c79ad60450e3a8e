// The panel against a misbehaving unit: the real simulator with its fault flags over TCP and a
// pseudo-terminal, and a fake unit that drops the connection in the middle of a frame. Through every fault
// the panel keeps running, its controls still reach the unit, it shows the newest frame that arrived whole,
// and a reconnect brings the link back. Then hostile and unlucky units: bursts of end bytes, a unit that
// falls silent, one that never accepts or never reads.
#include "tests/support/fakeserialunit.h"
#include "tests/support/fakeunit.h"
#include "tests/support/idlelistener.h"
#include "tests/support/linkedpanel.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include "tests/sim/simprocess.h"

#include "panel/link/serialportlist.h"
#include "panel/trend/trendwindow.h"
#include "protocol/unit.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyleOptionSlider>
#include <QTcpSocket>
#include <QtTest>

#include <thread>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const QString fullTitle = QStringLiteral("Lumatrol Driver LUMA100 FW 1.2.3");

struct Readouts {
    QString optical, rf, phase;
    bool operator==(const Readouts &o) const
    {
        return optical == o.optical && rf == o.rf && phase == o.phase;
    }
};

QString describe(const Readouts &r)
{
    return QStringLiteral("%1 V, %2 %, %3 deg").arg(r.optical, r.rf, r.phase);
}

Readouts shown(MainWindow *window)
{
    return {child<QLabel>(window, "OpticalValue")->text(), child<QLabel>(window, "RFValue")->text(),
            child<QLabel>(window, "PhaseValue")->text()};
}

// What a Meas reply text shows: the optical level in hundredths of a volt as volts, RF and phase as sent.
Readouts readoutsOf(const QString &measText)
{
    const QStringList fields = measText.split(QStringLiteral(", "));
    if (fields.size() < 5)
        return {};
    return {QString::asprintf("%3.2f", fields[2].toInt() / 100.0), QString::number(fields[3].toInt()),
            QString::number(fields[4].toInt())};
}

// The simulator's log from line `from` on: one session of the panel with it.
QStringList logSince(const SimProcess &sim, int from)
{
    return sim.log().split(QLatin1Char('\n')).mid(from);
}

int logLength(const SimProcess &sim)
{
    return sim.log().split(QLatin1Char('\n')).size() - 1;
}

int countLines(const QStringList &log, const QString &text)
{
    return log.filter(text).size();
}

// The Meas frames the simulator wrote, oldest first.
QList<Readouts> measSent(const QStringList &log)
{
    QList<Readouts> frames;
    for (const QString &line : log.filter(QStringLiteral(" TX Meas, ")))
        frames.append(readoutsOf(line.mid(line.indexOf(QLatin1String("TX ")) + 3).trimmed()));
    return frames;
}

int logCount(MainWindow *window, const QString &line)
{
    return child<QPlainTextEdit>(window, "DebugOut")->toPlainText().split(QLatin1Char('\n')).count(line);
}

std::unique_ptr<MainWindow> panelWithPorts(const QList<Panel::SerialPortEntry> &ports)
{
    Panel::setSerialPortSourceForTesting([ports] { return ports; });
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

} // namespace

class TestFaultRuns : public QObject
{
    Q_OBJECT

private slots:

    void simulatorFaults_data();
    void simulatorFaults();
    void connectionDroppedMidFrame();

    void burstOfEndBytes_data();
    void burstOfEndBytes();
    void silentUnitShowsStaleReadouts();
    void clickWhileConnectingStartsAFreshAttempt();
    void hangingAttemptEnds();
    void disconnectEndsWhateverIsQueued();
    void pollsDoNotPileUpForAUnitThatDoesNotRead();
    void lostLockShowsOnTheTrendButtonAndTheTrend();
    void unitHeldByAnotherClientSaysSo();

private:
    void holdSliderAndCheckNewestFrame(MainWindow *window, const SimProcess &sim, int sessionStart);
    void releaseSliderAndCheckCommand(MainWindow *window, const SimProcess &sim, int sessionStart);
    void checkLinkGoneLook(MainWindow *window);
};

void TestFaultRuns::simulatorFaults_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("overPty");
    QTest::addColumn<bool>("identifies");
    QTest::addColumn<bool>("dropsLink");

    QTest::newRow("split frames") << Loopback::faultRuns[0] << QStringList{"--split", "3"} << false << true
                                  << false;
    QTest::newRow("coalesced frames")
        << Loopback::faultRuns[1] << QStringList{"--coalesce"} << false << true << false;
    QTest::newRow("garbage between frames")
        << Loopback::faultRuns[2] << QStringList{"--garbage"} << false << true << false;
    QTest::newRow("replies slower than the poll")
        << Loopback::faultRuns[3] << QStringList{"--delay", "250"} << false << true << false;
    QTest::newRow("unit never answers ?")
        << Loopback::faultRuns[4] << QStringList{"--ignore-identity"} << false << false << false;
    QTest::newRow("unit drops the connection")
        << Loopback::faultRuns[5] << QStringList{"--drop-after", "8"} << false << true << true;
    QTest::newRow("pseudo-terminal, split frames and garbage")
        << Loopback::faultRuns[6] << QStringList{"--split", "4", "--garbage"} << true << true << false;
}

void TestFaultRuns::simulatorFaults()
{
    QFETCH(QString, address);
    QFETCH(QStringList, faults);
    QFETCH(bool, overPty);
    QFETCH(bool, identifies);
    QFETCH(bool, dropsLink);

    SimProcess sim(address);
    const QString ptyPath = sim.path(QStringLiteral("unit-pty"));
    QStringList arguments = QStringList{"--seed", "7"} + faults;
    if (overPty)
        arguments << "--pty" << ptyPath;
    QVERIFY2(sim.start(arguments), qPrintable(sim.stderrText()));

    auto window =
        overPty
            ? panelWithPorts({{ptyPath, QStringLiteral("USB Serial Device"), 0x1234, QString(), QString()}})
            : panelWithPorts({});
    // The operator connects again by hand in this run.
    window->session().setReconnect(false);
    const char *led = overPty ? "USBLED" : "TCPLED";
    auto *connectButton = child<QPushButton>(window.get(), overPty ? "SerialConnect" : "EthernetConnect");
    if (overPty)
        QCOMPARE(child<QComboBox>(window.get(), "serialPortInfoListBox")->currentText(), ptyPath);
    // Connects and returns where the new session starts in the simulator's log.
    const auto connectLink = [&] {
        const int start = logLength(sim);
        if (overPty)
            connectButton->click();
        else
            connectEthernet(window.get(), address);
        return start;
    };

    int session = connectLink();
    QTRY_VERIFY(countLines(logSince(sim, session), QStringLiteral("RX Meas")) >= 3);
    if (identifies) {
        QTRY_COMPARE(window->windowTitle(), fullTitle);
        QVERIFY(ledShows(window.get(), led, ":/images/LED_Green.png"));
    } else {
        QCOMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver "));
        QVERIFY(ledShows(window.get(), led, ":/images/LED_Grey.png"));
    }

    if (dropsLink) {
        // The unit ends the link after its eighth command; the operator connects again, and the unit ends
        // the new link the same way.
        QTRY_COMPARE(connectButton->text(), QStringLiteral("Connect"));
        QVERIFY(ledShows(window.get(), led, ":/images/LED_Grey.png"));
        QVERIFY(!window->session().ethernetConnected());
        checkLinkGoneLook(window.get());
        session = connectLink();
        QTRY_COMPARE(countLines(logSince(sim, session), QStringLiteral("RX ?")), 1);
        QTRY_COMPARE(window->windowTitle(), fullTitle);
        QTRY_COMPARE(connectButton->text(), QStringLiteral("Connect"));
        // The last frame before the end stays on screen, marked as no longer live.
        const QList<Readouts> sent = measSent(logSince(sim, session));
        QVERIFY(!sent.isEmpty());
        QTRY_COMPARE(shown(window.get()), sent.last());
        checkLinkGoneLook(window.get());
        return;
    }

    holdSliderAndCheckNewestFrame(window.get(), sim, session);
    releaseSliderAndCheckCommand(window.get(), sim, session);

    // Recovery: the operator disconnects and connects again; the unit identifies itself and answers anew.
    connectButton->click();
    QTRY_COMPARE(connectButton->text(), QStringLiteral("Connect"));
    checkLinkGoneLook(window.get());
    session = connectLink();
    QTRY_VERIFY(measSent(logSince(sim, session)).size() >= 2);
    if (identifies)
        QTRY_COMPARE(window->windowTitle(), fullTitle);
    holdSliderAndCheckNewestFrame(window.get(), sim, session);
}

// Holding a set-point slider stops the poll; once every poll of the session is answered, the readouts show
// the last frame the unit sent.
void TestFaultRuns::holdSliderAndCheckNewestFrame(MainWindow *window, const SimProcess &sim, int sessionStart)
{
    auto *slider = child<QSlider>(window, "OpticalPowerSP");
    QVERIFY(slider->isEnabled());
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
    QVERIFY(slider->isSliderDown());
    QTRY_COMPARE(countLines(logSince(sim, sessionStart), QStringLiteral("TX Meas")),
                 countLines(logSince(sim, sessionStart), QStringLiteral("RX Meas")));

    const QList<Readouts> sent = measSent(logSince(sim, sessionStart));
    QVERIFY(!sent.isEmpty());
    QTRY_VERIFY2(shown(window) == sent.last(),
                 qPrintable(describe(shown(window)) + " shown, newest " + describe(sent.last())));
}

// With no link up nothing looks live: the readouts and the System image in the look of a silent unit, no unit
// named in the title, and no control that could show a set point the unit never gets.
void TestFaultRuns::checkLinkGoneLook(MainWindow *window)
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver "));
    for (const char *readout : {"OpticalPower", "RFLevel", "OpticalValue", "RFValue", "PhaseValue",
                                "PropGainVal", "IntGainVal", "SysStatusLED"})
        QVERIFY2(!child<QWidget>(window, readout)->isEnabled(), readout);
    for (const char *control :
         {"OpticalPowerSP", "RFLevelSP", "PhaseSP", "PropGain", "IntGain", "FrequencySetting", "Amplitude",
          "PhaseGain", "TuneCB", "TuneVal", "OpenLoop", "ClosedLoop", "ZeroOrder", "FirstOrder"})
        QVERIFY2(!child<QWidget>(window, control)->isEnabled(), control);
}

// The slider's release sends its set point, so the controls still reach the unit; polling resumes.
void TestFaultRuns::releaseSliderAndCheckCommand(MainWindow *window, const SimProcess &sim, int sessionStart)
{
    auto *slider = child<QSlider>(window, "OpticalPowerSP");
    const QString command = QStringLiteral("RX OpticalSP %1").arg(slider->value());
    const int polls = countLines(logSince(sim, sessionStart), QStringLiteral("RX Meas"));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
    QTRY_COMPARE(countLines(logSince(sim, sessionStart), command), 1);
    QTRY_VERIFY(countLines(logSince(sim, sessionStart), QStringLiteral("RX Meas")) > polls);
}

// A frame cut off by the connection's end is never shown; the next connection's first frame is, whole.
void TestFaultRuns::connectionDroppedMidFrame()
{
    FakeUnit unit(Loopback::faultRuns[10]);
    auto window = panelWithPorts({});
    // The operator connects again by hand.
    window->session().setReconnect(false);
    connectEthernet(window.get(), Loopback::faultRuns[10]);
    QVERIFY(unit.waitForClient());
    QTRY_VERIFY(window->session().ethernetConnected());

    unit.sendFrame("Meas, 0, 245, 067, 090");
    QTRY_COMPARE(shown(window.get()), readoutsOf(QStringLiteral("Meas, 0, 245, 067, 090")));
    unit.send(QByteArray("\0Meas, 1, 300, 0", 16));
    QTRY_COMPARE(window->session().receiveBuffer(), QByteArray("Meas, 1, 300, 0"));
    unit.dropClient();
    auto *button = child<QPushButton>(window.get(), "EthernetConnect");
    QTRY_COMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(shown(window.get()), readoutsOf(QStringLiteral("Meas, 0, 245, 067, 090")));

    connectEthernet(window.get(), Loopback::faultRuns[10]);
    QTRY_COMPARE(unit.connectionCount(), 2);
    QVERIFY(unit.waitForClient());
    QTRY_VERIFY(window->session().ethernetConnected());
    unit.sendFrame("Meas, 0, 120, 033, 045");
    QTRY_COMPARE(shown(window.get()), readoutsOf(QStringLiteral("Meas, 0, 120, 033, 045")));
    QVERIFY(button->isEnabled());
}

QTEST_MAIN(TestFaultRuns)
// The simulator loses its lock for real (SIGUSR1): within the alarm delay the Trend button turns red with the
// alarm in its tool tip, and the trend shows the alarm's span; the lock regained (SIGUSR2) ends both.
void TestFaultRuns::lostLockShowsOnTheTrendButtonAndTheTrend()
{
    SimProcess sim(Loopback::faultRuns[18]);
    QVERIFY2(sim.start({"--seed", "7"}), qPrintable(sim.stderrText()));
    auto window = panelWithPorts({});
    auto *trendButton = child<QPushButton>(window.get(), "TrendBtn");
    const QString idleTip = trendButton->toolTip();
    connectEthernet(window.get(), Loopback::faultRuns[18]);
    QTRY_COMPARE(window->windowTitle(), fullTitle);
    // A unit just started needs a moment to reach its set point.
    QTRY_VERIFY_WITH_TIMEOUT(window->session().watch().history().size() > 20 &&
                                 !window->session().watch().alarms().anyActive(),
                             10000);
    Panel::TrendWindow *trend = window->openTrend();

    ::kill(pid_t(sim.pid()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(trendButton->toolTip().contains(QLatin1String("out of lock")), 10000);
    QVERIFY(trendButton->styleSheet().contains(QLatin1String("background-color")));
    QVERIFY(child<QLabel>(trend, "alarmLine")->text().contains(QLatin1String("out of lock")));
    // The main window says it too, in its status bar.
    auto *statusAlarm = child<QLabel>(window->statusBar(), "alarmLine");
    QVERIFY(statusAlarm->text().startsWith(QLatin1String("Alarm: out of lock")));
    const auto lockSpans = [&] {
        QList<Panel::TrendSpan> found;
        for (const Panel::TrendSpan &span : trend->shown().spans())
            if (span.kind == Panel::TrendSpan::Kind::Alarm &&
                span.text.startsWith(QLatin1String("out of lock")))
                found.append(span);
        return found;
    };
    QCOMPARE(lockSpans().size(), 1);
    QCOMPARE(lockSpans().first().endMs, qint64(-1));

    ::kill(pid_t(sim.pid()), SIGUSR2);
    QTRY_VERIFY_WITH_TIMEOUT(trendButton->toolTip() == idleTip, 15000);
    QVERIFY(lockSpans().first().endMs > lockSpans().first().startMs);
    QCOMPARE(statusAlarm->text(), QString());
}

// The simulator serves one TCP client at a time, as the unit may: a panel that comes second is connected and
// never answered. The status bar says the likely reason, in the words lumatrolctl uses.
void TestFaultRuns::unitHeldByAnotherClientSaysSo()
{
    SimProcess sim(Loopback::faultRuns[7]);
    QVERIFY2(sim.start({"--seed", "7"}), qPrintable(sim.stderrText()));
    QTcpSocket otherClient;
    otherClient.connectToHost(Loopback::faultRuns[7], Lumatrol::unitTcpPort);
    QVERIFY(otherClient.waitForConnected(5000));
    otherClient.write("?\r\n");
    QVERIFY(otherClient.waitForReadyRead(5000));

    auto window = panelWithPorts({});
    // As the panel starts by default; an earlier window of this suite may have stored it off.
    window->session().setReconnect(true);
    connectEthernet(window.get(), Loopback::faultRuns[7]);
    QTRY_VERIFY(window->session().ethernetConnected());
    QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->currentMessage().contains(QLatin1String(
                                 "does not answer (it may serve one TCP client at a time: is the panel or "
                                 "another client connected?)")),
                             5000);
    QVERIFY(window->statusBar()->currentMessage().startsWith(Loopback::faultRuns[7]));
    QCOMPARE(window->windowTitle(), QStringLiteral("Lumatrol Driver "));
    // The panel drops the silent link and tries again; its message keeps the likely reason.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->statusBar()->currentMessage().startsWith(QLatin1String("Reconnecting to ")), 10000);
    QVERIFY2(window->statusBar()->currentMessage().endsWith(
                 QLatin1String("(it may serve one TCP client at a time: "
                               "is the panel or another client connected?)")),
             qPrintable(window->statusBar()->currentMessage()));
}

#include "tst_faultruns.moc"

// Line noise or a wrong baud rate: a long run of end bytes costs the window time in proportion to its length
// and leaves the collected bytes bounded; the frame behind it shows.
void TestFaultRuns::burstOfEndBytes_data()
{
    QTest::addColumn<bool>("overPty");
    QTest::newRow("Ethernet") << false;
    QTest::newRow("serial") << true;
}

void TestFaultRuns::burstOfEndBytes()
{
    QFETCH(bool, overPty);
    const QByteArray burst = QByteArray(256 * 1024, '\xff');
    const QByteArray meas = frame(Example::meas);

    if (overPty) {
        FakeSerialUnit unit;
        QVERIFY(unit.isReady());
        auto window = panelWithPorts({unit.entry()});
        child<QPushButton>(window.get(), "SerialConnect")->click();
        QTRY_VERIFY(window->session().serialConnected());
        // More than a pseudo-terminal holds: the unit writes while the window reads.
        std::thread writer([&] { unit.send(burst + meas); });
        const auto joinWriter = qScopeGuard([&] { writer.join(); });
        QTRY_COMPARE(shown(window.get()), readoutsOf(QString::fromLatin1(Example::meas)));
    } else {
        LinkedPanel panel(Loopback::faultRuns[11]);
        QVERIFY(panel.link());
        panel.unit.send(burst + meas);
        QTRY_COMPARE(shown(panel.window.get()), readoutsOf(QString::fromLatin1(Example::meas)));
        QCOMPARE(panel.window->session().receiveBuffer(), QByteArray("090\xff"));
    }
}

// A unit that stops answering (a pulled cable on a switch, a half-open connection): after about a second of
// unanswered polls the readouts look stale, with one log line; the next reading brings them back, with
// another.
void TestFaultRuns::silentUnitShowsStaleReadouts()
{
    LinkedPanel panel(Loopback::faultRuns[12]);
    bool answering = true;
    panel.unit.setAnswer([&answering](const QByteArray &line) {
        return answering && line == "Meas" ? frame(Example::meas) : QByteArray();
    });
    QVERIFY(panel.link());
    MainWindow *window = panel.window.get();
    auto *optical = child<QLabel>(window, "OpticalValue");
    QTRY_COMPARE(optical->text(), QStringLiteral("2.45"));
    const QRect geometry = optical->geometry();
    QVERIFY(optical->isEnabled());

    answering = false;
    QTRY_VERIFY(!optical->isEnabled());
    for (const char *readout : {"OpticalPower", "RFLevel", "RFValue", "PhaseValue", "SysStatusLED"})
        QVERIFY2(!child<QWidget>(window, readout)->isEnabled(), readout);
    QCOMPARE(optical->text(), QStringLiteral("2.45"));
    QCOMPARE(optical->geometry(), geometry);
    QVERIFY(waitUntil([&] { return countLines(panel.unit.lines(), "Meas") >= 15; }));
    QCOMPARE(logCount(window, QStringLiteral("Unit silent")), 1);

    answering = true;
    QTRY_VERIFY(optical->isEnabled());
    QVERIFY(child<QWidget>(window, "SysStatusLED")->isEnabled());
    QCOMPARE(logCount(window, QStringLiteral("Unit answers again")), 1);
    QCOMPARE(logCount(window, QStringLiteral("Unit silent")), 1);
}

// An address that drops packets must not hold the button: a click gives the attempt up for the address now in
// the field.
void TestFaultRuns::clickWhileConnectingStartsAFreshAttempt()
{
    IdleListener hanging(Loopback::faultRuns[13]);
    QVERIFY(hanging.fill());
    FakeUnit unit(Loopback::faultRuns[14]);
    auto window = panelWithPorts({});

    connectEthernet(window.get(), Loopback::faultRuns[13]);
    QTest::qWait(200);
    QVERIFY(!window->session().ethernetConnected());

    connectEthernet(window.get(), Loopback::faultRuns[14]);
    QVERIFY(unit.waitForClient());
    QTRY_VERIFY(window->session().ethernetConnected());
    QTRY_VERIFY(unit.received().startsWith("?\r\nStatus\r\n"));
    QCOMPARE(child<QPushButton>(window.get(), "EthernetConnect")->text(), QStringLiteral("Disconnect"));
}

// An attempt that never completes ends after a few seconds: a log line, a note in the status bar, the button
// ready for the next click.
void TestFaultRuns::hangingAttemptEnds()
{
    IdleListener hanging(Loopback::faultRuns[15]);
    QVERIFY(hanging.fill());
    auto window = panelWithPorts({});

    connectEthernet(window.get(), Loopback::faultRuns[15]);
    QTRY_COMPARE_WITH_TIMEOUT(logCount(window.get(), QStringLiteral("Ethernet timeout")), 1, 15000);
    QVERIFY(!window->session().ethernetConnected());
    QCOMPARE(child<QPushButton>(window.get(), "EthernetConnect")->text(), QStringLiteral("Connect"));
    QVERIFY(window->statusBar()->currentMessage().contains(Loopback::faultRuns[15]));
}

// A Disconnect ends the link within about a second, however many bytes wait for a unit that does not read.
void TestFaultRuns::disconnectEndsWhateverIsQueued()
{
    IdleListener unread(Loopback::faultRuns[16]);
    auto window = panelWithPorts({});
    connectEthernet(window.get(), Loopback::faultRuns[16]);
    QTRY_VERIFY(window->session().ethernetConnected());
    auto *button = child<QPushButton>(window.get(), "EthernetConnect");

    // Far more than the kernel takes for a peer that does not read.
    window->session().send(QString(8 * 1024 * 1024, QLatin1Char('x')));
    button->click();
    QTRY_COMPARE(button->text(), QStringLiteral("Connect"));
    QVERIFY(!window->session().ethernetConnected());
}

// Polls that a unit has not read are not piled up behind each other; a setting still goes out.
void TestFaultRuns::pollsDoNotPileUpForAUnitThatDoesNotRead()
{
    LinkedPanel panel(Loopback::faultRuns[17]);
    // A unit that reads nothing answers nothing: the link is kept up for the test, not dropped as silent.
    panel.window->session().setReconnect(false);
    QVERIFY(panel.link());
    panel.poll()->stop();

    // All in one go, so none of them leaves the socket's queue before the last.
    for (int i = 0; i < 10000; ++i)
        invokeSlot(panel.window.get(), "SendPeriodicCmd");
    panel.window->session().send(QStringLiteral("SetAmp 300"));
    QVERIFY(waitUntil([&] { return panel.unit.lines().contains("SetAmp 300\r\n"); }));

    const int polls = countLines(panel.unit.lines(), "Meas");
    QVERIFY2(polls > 0 && polls <= 1024 / 6 + 1, qPrintable(QString::number(polls)));
}
