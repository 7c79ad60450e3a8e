// The panel against a misbehaving unit: the real simulator with its fault flags over TCP and a
// pseudo-terminal, and a fake unit that drops the connection in the middle of a frame. Through every fault
// the panel keeps running, its controls still reach the unit, it shows the newest frame that arrived whole,
// and a reconnect brings the link back.
#include "support/fakeunit.h"
#include "support/loopback.h"
#include "support/panelfixture.h"

#include "simprocess.h"

#include "app/panelstate.h"
#include "link/serialportlist.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QtTest>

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

bool ledShows(MainWindow *window, const char *led, const char *image)
{
    const QLabel *label = child<QLabel>(window, led);
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
#else
    const QPixmap pixmap = label->pixmap() ? *label->pixmap() : QPixmap();
#endif
    return pixmap.toImage() == QPixmap(QLatin1String(image)).toImage();
}

std::unique_ptr<MainWindow> panelWithPorts(const QList<SerialPortEntry> &ports)
{
    setSerialPortSourceForTesting([ports] { return ports; });
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

} // namespace

class TestFaultRuns : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetPanelState(); }

    void simulatorFaults_data();
    void simulatorFaults();
    void connectionDroppedMidFrame();

private:
    void holdSliderAndCheckNewestFrame(MainWindow *window, const SimProcess &sim, int sessionStart);
    void releaseSliderAndCheckCommand(MainWindow *window, const SimProcess &sim, int sessionStart);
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

    auto window = overPty ? panelWithPorts({{ptyPath, QStringLiteral("USB Serial Device"), 0x1234}})
                          : panelWithPorts({});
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
        QCOMPARE(ethernetConnected, 0);
        window->setWindowTitle(QStringLiteral("Lumatrol Driver "));
        session = connectLink();
        QTRY_COMPARE(countLines(logSince(sim, session), QStringLiteral("RX ?")), 1);
        QTRY_COMPARE(window->windowTitle(), fullTitle);
        QTRY_COMPARE(connectButton->text(), QStringLiteral("Connect"));
        holdSliderAndCheckNewestFrame(window.get(), sim, session);
        return;
    }

    holdSliderAndCheckNewestFrame(window.get(), sim, session);
    releaseSliderAndCheckCommand(window.get(), sim, session);

    // Recovery: the operator disconnects and connects again; the unit identifies itself and answers anew.
    connectButton->click();
    QTRY_COMPARE(connectButton->text(), QStringLiteral("Connect"));
    window->setWindowTitle(QStringLiteral("Lumatrol Driver "));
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
    connectEthernet(window.get(), Loopback::faultRuns[10]);
    QVERIFY(unit.waitForClient());
    QTRY_COMPARE(ethernetConnected, 1);

    unit.sendFrame("Meas, 0, 245, 067, 090");
    QTRY_COMPARE(shown(window.get()), readoutsOf(QStringLiteral("Meas, 0, 245, 067, 090")));
    unit.send(QByteArray("\0Meas, 1, 300, 0", 16));
    QTRY_COMPARE(rxBuffer, QByteArray("Meas, 1, 300, 0"));
    unit.dropClient();
    auto *button = child<QPushButton>(window.get(), "EthernetConnect");
    QTRY_COMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(shown(window.get()), readoutsOf(QStringLiteral("Meas, 0, 245, 067, 090")));

    connectEthernet(window.get(), Loopback::faultRuns[10]);
    QTRY_COMPARE(unit.connectionCount(), 2);
    QVERIFY(unit.waitForClient());
    QTRY_COMPARE(ethernetConnected, 1);
    unit.sendFrame("Meas, 0, 120, 033, 045");
    QTRY_COMPARE(shown(window.get()), readoutsOf(QStringLiteral("Meas, 0, 120, 033, 045")));
    QVERIFY(button->isEnabled());
}

QTEST_MAIN(TestFaultRuns)
#include "tst_faultruns.moc"
