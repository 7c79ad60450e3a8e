#include "tests/support/linkedpanel.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

// Frames from a fake unit over loopback TCP, as the panel shows them: the widgets each reply moves, the
// suppression of echoes, and what a truncated or unusual reply leaves as it was.

namespace
{
// Returns the text as displayed, so comparisons cover the formatting too, such as "0.05" for the
// field 005.
QString text(MainWindow *window, const char *label)
{
    return child<QLabel>(window, label)->text();
}

// The values of every control a Status reply sets; beam is "first", "zero" or "none".
struct Settings {
    // Settings is filled by position, here and in the data rows, so a changed member order
    // silently swaps values of the same type.
    int propGain, intGain, opticalSetPoint, rfSetPoint;
    double phaseGain, frequency;
    int amplitude;
    QString beam;
};

// Folds the two beam buttons into one word, so a single comparison covers the whole reply. "none"
// is what a window gives in which neither button has been checked yet.
Settings settingsOf(MainWindow *window)
{
    const bool first = child<QRadioButton>(window, "FirstOrder")->isChecked();
    const bool zero = child<QRadioButton>(window, "ZeroOrder")->isChecked();
    return {child<QSlider>(window, "PropGain")->value(),
            child<QSlider>(window, "IntGain")->value(),
            child<QSlider>(window, "OpticalPowerSP")->value(),
            child<QSlider>(window, "RFLevelSP")->value(),
            child<QDoubleSpinBox>(window, "PhaseGain")->value(),
            child<QDoubleSpinBox>(window, "FrequencySetting")->value(),
            child<QSpinBox>(window, "Amplitude")->value(),
            first  ? "first"
            : zero ? "zero"
                   : "none"};
}

// Lives in the same namespace as Settings so that QCOMPARE and QTEST find it by argument lookup.
// qFuzzyCompare is relative and fails when just one side is 0, hence the + 1 on both sides: 0
// against 0 becomes 1 against 1.
bool operator==(const Settings &a, const Settings &b)
{
    return a.propGain == b.propGain && a.intGain == b.intGain && a.opticalSetPoint == b.opticalSetPoint &&
           a.rfSetPoint == b.rfSetPoint && qFuzzyCompare(a.phaseGain + 1, b.phaseGain + 1) &&
           qFuzzyCompare(a.frequency + 1, b.frequency + 1) && a.amplitude == b.amplitude && a.beam == b.beam;
}

// Values no test reply carries, so a control the decoding did not reach shows them still.
const Settings untouched{11, 22, 33, 44, 5.5, 66.0, 77, "none"};

// Puts values into the controls before a reply arrives. The beam is not set, so a row expecting
// "none" relies on a fresh window with neither beam button checked. The values must fit the
// controls' ranges, because setValue clamps. The caller later expects an empty list of sent lines,
// so these writes must not send commands either.
void preset(MainWindow *window, const Settings &s)
{
    child<QSlider>(window, "PropGain")->setValue(s.propGain);
    child<QSlider>(window, "IntGain")->setValue(s.intGain);
    child<QSlider>(window, "OpticalPowerSP")->setValue(s.opticalSetPoint);
    child<QSlider>(window, "RFLevelSP")->setValue(s.rfSetPoint);
    child<QDoubleSpinBox>(window, "PhaseGain")->setValue(s.phaseGain);
    child<QDoubleSpinBox>(window, "FrequencySetting")->setValue(s.frequency);
    child<QSpinBox>(window, "Amplitude")->setValue(s.amplitude);
}
} // namespace

namespace QTest
{
// Gives QCOMPARE and QTEST readable text for a mismatch. The test library frees the result with
// delete[], so it must be a heap copy from qstrdup. The temporary byte array behind constData()
// lives just until the end of this statement.
template <> char *toString(const Settings &s)
{
    return qstrdup(
        QString::asprintf("prop %d int %d optical %d rf %d phase gain %g frequency %g amplitude %d beam %s",
                          s.propGain, s.intGain, s.opticalSetPoint, s.rfSetPoint, s.phaseGain, s.frequency,
                          s.amplitude, qPrintable(s.beam))
            .toLocal8Bit()
            .constData());
}
} // namespace QTest

// Lets Settings be a column type in addColumn and QFETCH. The macro has to stand outside any
// namespace and before the first such use.
Q_DECLARE_METATYPE(Settings)

class TestReplies : public QObject
{
    Q_OBJECT

private slots:

    // However the bytes are cut or joined on the wire, the newest complete frame is what the readouts show,
    // and what is left of it waits in panel.window->session().receiveBuffer().
    void framesAreCollectedAcrossDeliveries_data()
    {
        QTest::addColumn<QList<QByteArray>>("deliveries");
        QTest::addColumn<QString>("optical");
        QTest::addColumn<QString>("rf");
        QTest::addColumn<QString>("phase");

        // Carries 245, 067 and 090, which the labels show as 2.45, 67 and 90. The older frames in
        // the rows below carry 111, 011 and 011, so showing the wrong frame gives 1.11, 11 and 11.
        const QByteArray whole = frame(Example::meas);
        QTest::newRow("whole frame") << QList<QByteArray>{whole} << "2.45"
                                     << "67"
                                     << "90";
        QTest::newRow("two frames in one delivery: the newer shows")
            << QList<QByteArray>{frame("Meas, 0, 111, 011, 011") + whole} << "2.45"
            << "67"
            << "90";
        // mid(1) drops the start byte, so the second send has to be recognised although the
        // remainder of the first frame, 011 and its end byte, still stands in front of it.
        QTest::newRow("remains of the last frame in front of one without start byte")
            << QList<QByteArray>{frame("Meas, 0, 111, 011, 011"), whole.mid(1)} << "2.45"
            << "67"
            << "90";
    }

    void framesAreCollectedAcrossDeliveries()
    {
        QFETCH(QList<QByteArray>, deliveries);
        LinkedPanel panel(Loopback::replies[0]);
        QVERIFY(panel.link());

        // TCP keeps the order of these sends but not their boundaries, so the expected result must
        // hold whether they arrive apart or joined.
        for (const QByteArray &bytes : deliveries)
            panel.unit.send(bytes);

        // The remainder doubles as a marker that the newest frame has been handled: it ends in
        // 090, while an older frame would leave 011. The labels are read right afterwards without
        // a further wait, so they must be up to date by then.
        QTRY_COMPARE(panel.window->session().receiveBuffer(), QByteArray("090\xff"));
        QTEST(text(panel.window.get(), "OpticalValue"), "optical");
        QTEST(text(panel.window.get(), "RFValue"), "rf");
        QTEST(text(panel.window.get(), "PhaseValue"), "phase");
    }

    // Every frame of a delivery is routed, in order.
    void everyFrameOfADeliveryIsRouted()
    {
        LinkedPanel panel(Loopback::replies[2]);
        QVERIFY(panel.link());

        // Joined into one send. Each frame leaves a trace of its own, namely the title, PropGain
        // at 50 and the optical readout at 2.45, so a skipped frame shows. Meas comes last because
        // its remainder is what the wait below looks for.
        panel.unit.send(frame(Example::identity) + frame(Example::status) + frame(Example::meas));

        QTRY_COMPARE(panel.window->session().receiveBuffer(), QByteArray("090\xff"));
        QCOMPARE(panel.window->windowTitle(), QStringLiteral("Lumatrol Driver LUMA100 FW 1.2.3"));
        QCOMPARE(child<QSlider>(panel.window.get(), "PropGain")->value(), 50);
        QCOMPARE(text(panel.window.get(), "OpticalValue"), QStringLiteral("2.45"));
    }

    // A reply leading with its keyword is that reply; otherwise "?" wins, then "Status", then "Meas".
    void routingFollowsKeywordOrder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("opticalBar");
        QTest::addColumn<int>("propGain");

        // Both keywords are in the frame. PropGain at 50 shows that Status was decoded, and the
        // bar still at 0 shows that Meas was not. The title is the bare prefix, trailing space
        // included, because no identity came.
        QTest::newRow("Status holding Meas is Status only")
            << frame(Example::status + ", Meas") << "Lumatrol Driver " << 0 << 50;
        // The identity is a full frame, while the Meas text has an end byte but no start byte.
        // Both must take effect: the title changes and the bar goes to 245.
        QTest::newRow("Meas behind an identity frame without start byte is read by its own text")
            << frame(Example::identity) + Example::meas + '\xff' << "Lumatrol Driver LUMA100 FW 1.2.3" << 245
            << 0;
        // The question mark is the second field here, not the leading keyword, so the bar takes 83
        // and the title stays as it was.
        QTest::newRow("Meas with the status byte ? is no identity")
            << frame("Meas, ?, 083, 056, 090") << "Lumatrol Driver " << 83 << 0;
    }

    void routingFollowsKeywordOrder()
    {
        QFETCH(QByteArray, bytes);
        LinkedPanel panel(Loopback::replies[3]);
        QVERIFY(panel.link());

        panel.unit.send(bytes);
        // Some rows expect a value to remain 0, which no wait for a change can prove, so the check
        // comes after the traffic has settled.
        QVERIFY(panel.settle());

        QTEST(panel.window->windowTitle(), "title");
        QTEST(child<QSlider>(panel.window.get(), "OpticalPower")->value(), "opticalBar");
        QTEST(child<QSlider>(panel.window.get(), "PropGain")->value(), "propGain");
    }

    // A reported loop mode is shown without echoing it; a change of mode asks the unit for its settings once.
    void statusReplySetsLoopModeWithoutEcho_data()
    {
        // An empty mode leaves the window in its start-up mode; otherwise it names the radio
        // button to click before the reply. The last column lists exactly the lines the reply may
        // cause.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("rfSetPoint");
        QTest::addColumn<QList<QByteArray>>("sent");

        const QList<QByteArray> statusOnce{"Status\r\n"};
        // The RF set point depends on the reported mode: 75 for the closed loop here, 40 where the
        // open loop is reported.
        QTest::newRow("closed reported while open")
            << "OpenLoop" << Example::status << false << 75 << statusOnce;
        QTest::newRow("open reported while closed")
            << "ClosedLoop" << Example::statusOpenLoop << true << 40 << statusOnce;
        QTest::newRow("closed reported at start-up: no toggle, nothing sent")
            << QString() << Example::status << false << 75 << QList<QByteArray>{};
        QTest::newRow("open reported at start-up")
            << QString() << Example::statusOpenLoop << true << 40 << statusOnce;
        // Just the mode letter differs from the example reply, yet 40 is expected instead of 75.
        // The reply therefore holds two RF levels, and the letter decides which one the slider
        // takes.
        QTest::newRow("any byte but c means open")
            << "ClosedLoop" << QByteArray(Example::status).replace(", c,", ", x,") << true << 40
            << statusOnce;
    }

    void statusReplySetsLoopModeWithoutEcho()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, reply);
        QFETCH(bool, open);
        LinkedPanel panel(Loopback::replies[5]);
        QVERIFY(panel.link());
        MainWindow *window = panel.window.get();
        // The click may itself send commands. They are left to settle and then cleared, so that
        // the lines compared below come from the reply alone.
        if (!mode.isEmpty())
            child<QRadioButton>(window, qPrintable(mode))->click();
        QVERIFY(panel.settle());
        panel.unit.clearReceived();

        panel.unit.sendFrame(reply);
        QVERIFY(panel.settle());

        QCOMPARE(child<QRadioButton>(window, "OpenLoop")->isChecked(), open);
        QCOMPARE(child<QRadioButton>(window, "ClosedLoop")->isChecked(), !open);
        QTEST(child<QSlider>(window, "RFLevelSP")->value(), "rfSetPoint");
        QTEST(panel.sentLines(), "sent");
        // The closed loop's own controls follow the reported mode.
        for (const char *name :
             {"OpticalPowerSP", "PropGain", "IntGain", "PhaseGain", "ZeroOrder", "FirstOrder"})
            QVERIFY2(child<QWidget>(window, name)->isEnabled() == !open, name);
        // Suppression must be released once the reply is handled. The row reporting closed at
        // start-up matters most: no button toggles there, so the release cannot depend on a
        // toggle.
        QVERIFY(!panel.window->session().echoSuppressionArmed());
    }

    // The example reply while open loop is shown, received twice: the second copy changes and sends nothing.
    void sameStatusReplyTwiceSendsNothingMore()
    {
        LinkedPanel panel(Loopback::replies[6]);
        QVERIFY(panel.link());
        MainWindow *window = panel.window.get();
        child<QRadioButton>(window, "OpenLoop")->click();
        QVERIFY(panel.settle());
        panel.unit.clearReceived();

        panel.unit.sendFrame(Example::status);
        // 0512 is the last field of the example, so this remainder shows that the reply was taken
        // in. The settling after it gives the resulting Status request time to reach the unit.
        QTRY_COMPARE(panel.window->session().receiveBuffer(), QByteArray("0512\xff"));
        QVERIFY(panel.settle());
        QCOMPARE(panel.sentLines(), QList<QByteArray>{"Status\r\n"});
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(settingsOf(window), (Settings{50, 20, 250, 75, 1.5, 80.0, 512, "first"}));

        panel.unit.clearReceived();
        // Set up after the first reply, so the change from open to closed loop that it caused is
        // not counted.
        QSignalSpy toggles(child<QRadioButton>(window, "OpenLoop"), &QRadioButton::toggled);
        panel.unit.sendFrame(Example::status);
        QVERIFY(panel.settle());
        QCOMPARE(panel.sentLines(), QList<QByteArray>{});
        QCOMPARE(toggles.count(), 0);
        QVERIFY(child<QRadioButton>(window, "ClosedLoop")->isChecked());
        QVERIFY(!panel.window->session().echoSuppressionArmed());
    }

    // A Status reply that comes while the operator drags a slider or types into an editor (through the hub,
    // whenever another client changes a setting) leaves both as the operator has them; the operator's values
    // go out when the drag and the edit end, and the other controls follow the reply.
    void statusReplyLeavesWhatTheOperatorHolds()
    {
        LinkedPanel panel(Loopback::replies[12]);
        QVERIFY(panel.showAndLink());
        MainWindow *window = panel.window.get();
        preset(window, untouched);

        auto *frequency = child<QDoubleSpinBox>(window, "FrequencySetting");
        frequency->setFocus();
        QTRY_VERIFY(frequency->hasFocus());
        QTest::keyClick(frequency, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(frequency, QString("123.4").replace('.', QLocale().decimalPoint()));
        QVERIFY(panel.settle());
        panel.unit.clearReceived();
        panel.unit.sendFrame(Example::status);
        QVERIFY(panel.settle());
        QCOMPARE(frequency->value(), 123.4);
        QCOMPARE(child<QSpinBox>(window, "Amplitude")->value(), 512);
        QTest::keyClick(frequency, Qt::Key_Return);
        QVERIFY(panel.settle());
        QCOMPARE(panel.sentLines(), QList<QByteArray>{"SetFreq 123.400000\r\n"});

        auto *setPoint = child<QSlider>(window, "OpticalPowerSP");
        const QPoint from = sliderHandleCentre(setPoint);
        const QPoint to = from - QPoint(0, 40);
        QTest::mousePress(setPoint, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, setPoint->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(setPoint, &move);
        const int dragged = setPoint->value();
        QVERIFY(dragged != 250);
        QVERIFY(panel.settle());
        panel.unit.clearReceived();
        panel.unit.sendFrame(Example::status);
        QVERIFY(panel.settle());
        QCOMPARE(setPoint->value(), dragged);
        QTest::mouseRelease(setPoint, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(panel.settle());
        QCOMPARE(panel.sentLines(), QList<QByteArray>{"OpticalSP " + QByteArray::number(dragged) + "\r\n"});
    }

    void statusReplyFields_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Settings>("expected");

        QTest::newRow("example") << Example::status << Settings{50, 20, 250, 75, 1.5, 80.0, 512, "first"};
        // Fields 150, 120, 900 and 175 end at 100, 100, 500 and 100, the tops of the four sliders.
        // Likewise 300 ends at a phase gain of 25.0, 300000000 at a frequency of 250.0 and 2000 at
        // an amplitude of 1023.
        QTest::newRow("values beyond a range are clamped")
            << QByteArray("Status, 0, c, 1, 150, 120, 900, 175, 040, 300, 300000000, 0, 2000")
            << Settings{100, 100, 500, 100, 25.0, 250.0, 1023, "first"};
        QTest::newRow("beam 0 is zero order") << QByteArray(Example::status).replace(", c, 1,", ", c, 0,")
                                              << Settings{50, 20, 250, 75, 1.5, 80.0, 512, "zero"};
        // Fields are applied as they are read: the beam and the gain of 50 come through, and the
        // later controls keep their preset 22, 33, 44, 5.5, 66.0 and 77.
        QTest::newRow("frame ending after the proportional gain stops there")
            << QByteArray("Status, 0, c, 1, 050") << Settings{50, 22, 33, 44, 5.5, 66.0, 77, "first"};
        QTest::newRow("keyword alone changes nothing") << QByteArray("Status") << untouched;
    }

    void statusReplyFields()
    {
        QFETCH(QByteArray, reply);
        LinkedPanel panel(Loopback::replies[7]);
        QVERIFY(panel.link());
        preset(panel.window.get(), untouched);

        panel.unit.sendFrame(reply);
        QVERIFY(panel.settle());

        QTEST(settingsOf(panel.window.get()), "expected");
        // Moving the controls from a reply must not send their new values back to the unit. The
        // list is not cleared after preset(), so this covers those writes as well.
        QCOMPARE(panel.sentLines(), QList<QByteArray>{});
    }

    // The bars clamp to their ranges, the labels show what the unit sent.
    void measReplyReadouts_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("opticalBar");
        QTest::addColumn<QString>("optical");
        QTest::addColumn<int>("rfBar");
        QTest::addColumn<QString>("rf");
        QTest::addColumn<int>("phaseSlider");
        QTest::addColumn<QString>("phase");

        QTest::newRow("example") << Example::meas << 245 << "2.45" << 67 << "67" << 90 << "90";
        // The optical field counts hundredths: 005 puts the bar at 5 and the label at 0.05. In the
        // next row 999 stops the bar at 500 while the label still says 9.99.
        QTest::newRow("small optical level keeps two decimals")
            << QByteArray("Meas, 0, 005, 067, 090") << 5 << "0.05" << 67 << "67" << 90 << "90";
        QTest::newRow("optical level above range")
            << QByteArray("Meas, 0, 999, 067, 090") << 500 << "9.99" << 67 << "67" << 90 << "90";
        QTest::newRow("phase above range")
            << QByteArray("Meas, 0, 245, 067, 200") << 245 << "2.45" << 67 << "67" << 180 << "200";
        // The missing fields keep what the frame sent beforehand left, which is 11 for both RF and
        // phase.
        QTest::newRow("frame ending after the optical level stops there")
            << QByteArray("Meas, 0, 245") << 245 << "2.45" << 11 << "11" << 11 << "11";
        QTest::newRow("keyword alone changes nothing")
            << QByteArray("Meas") << 111 << "1.11" << 11 << "11" << 11 << "11";
    }

    void measReplyReadouts()
    {
        QFETCH(QByteArray, reply);
        LinkedPanel panel(Loopback::replies[8]);
        QVERIFY(panel.link());
        MainWindow *window = panel.window.get();
        // Gives the readouts a known state that differs from their start. Phase is the last field,
        // so once its label says 11 the other two have been set as well.
        panel.unit.sendFrame("Meas, 0, 111, 011, 011");
        QTRY_COMPARE(text(window, "PhaseValue"), QStringLiteral("11"));

        panel.unit.sendFrame(reply);
        QVERIFY(panel.settle());

        QTEST(child<QSlider>(window, "OpticalPower")->value(), "opticalBar");
        QTEST(text(window, "OpticalValue"), "optical");
        QTEST(child<QSlider>(window, "RFLevel")->value(), "rfBar");
        QTEST(text(window, "RFValue"), "rf");
        QTEST(child<QSlider>(window, "PhaseSP")->value(), "phaseSlider");
        QTEST(text(window, "PhaseValue"), "phase");
        QCOMPARE(panel.sentLines(), QList<QByteArray>{});
    }

    // The status image is set only when the status byte differs from the last one shown. The test blanks the
    // indicator before each reply, so a blank indicator afterwards means the reply set nothing.
    void statusImageChangesWithTheStatusByte_data()
    {
        // One byte makes one reply, and the image at the same index is what it should set, so both
        // columns need the same length. An empty name stands for an indicator left blank.
        QTest::addColumn<QByteArray>("statusBytes");
        QTest::addColumn<QStringList>("images");

        // The first 0 sets OK, since no byte has been shown yet. The second 0 sets nothing, 1 sets
        // Error, its repeat sets nothing, and the return to 0 sets OK again.
        QTest::newRow("0 0 1 1 0") << QByteArray("00110") << QStringList{"OK", "", "Error", "", "OK"};
        // From E to 2 the image is Error both times, yet it is set again, because the bytes are
        // compared and not the images they lead to.
        QTest::newRow("any byte but 0 is an error, each change sets it")
            << QByteArray("0E2") << QStringList{"OK", "Error", "Error"};
    }

    void statusImageChangesWithTheStatusByte()
    {
        QFETCH(QByteArray, statusBytes);
        QFETCH(QStringList, images);
        LinkedPanel panel(Loopback::replies[9]);
        QVERIFY(panel.link());
        auto *indicator = child<QLabel>(panel.window.get(), "SysStatusLED");

        for (int i = 0; i < statusBytes.size(); ++i) {
            indicator->clear();
            // A different optical level per reply, 1.00 then 1.01 and so on, tells the wait below
            // that this very reply was decoded, even when its status byte changes nothing visible.
            const int optical = 100 + i;
            panel.unit.sendFrame("Meas, " + statusBytes.mid(i, 1) + ", " + QByteArray::number(optical) +
                                 ", 067, 090");
            const QString shown = QString::number(optical / 100.0, 'f', 2);
            QVERIFY(waitUntil([&] { return text(panel.window.get(), "OpticalValue") == shown; }));

            const QImage picture = shownImage(indicator);
            const QString expected = images.at(i);
            if (expected.isEmpty())
                QVERIFY2(picture.isNull(), qPrintable(QStringLiteral("reply %1 set an image").arg(i)));
            else
                QVERIFY2(labelDrawing(indicator) == labelDrawing(indicator, ":/images/" + expected + ".png"),
                         qPrintable(QStringLiteral("reply %1 does not show %2").arg(i).arg(expected)));
        }
    }

    // The title takes the printable text of the 16 bytes from offset 3 of the identity frame; received twice
    // it does not pile up.
    void identityReplySetsTitleAndLinkLed_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("title");

        // The text LUMA100 FW 1.2.3 is 16 characters long and so uses the full width the title may
        // take.
        QTest::newRow("identity and the nine bytes after it")
            << Example::identity << QStringLiteral("Lumatrol Driver LUMA100 FW 1.2.3");
        QTest::newRow("short text leaves its end byte out")
            << QByteArray("?, LUMA") << QStringLiteral("Lumatrol Driver LUMA");
        // The literal is split because a hex escape takes in all hex digits that follow, so \xae
        // would swallow 001. The three bytes are the UTF-8 form of U+202E, the right-to-left
        // override.
        QTest::newRow("line break and direction override left out")
            << QByteArray("?, LUMA\n\xe2\x80\xae"
                          "001")
            << QStringLiteral("Lumatrol Driver LUMA001");
        // Offset 3 lies beyond the end of this frame, so nothing is added to the prefix.
        QTest::newRow("one byte") << QByteArray("?") << QStringLiteral("Lumatrol Driver ");
    }

    void identityReplySetsTitleAndLinkLed()
    {
        QFETCH(QByteArray, reply);
        LinkedPanel panel(Loopback::replies[10]);
        QVERIFY(panel.link());
        MainWindow *window = panel.window.get();
        // The one-byte row expects the same title a new window has, so without this other text it
        // would pass even if the reply were ignored.
        window->setWindowTitle(QStringLiteral("stale"));

        panel.unit.send(frame(reply) + frame(reply));
        QVERIFY(panel.settle());

        QTEST(window->windowTitle(), "title");
        auto *tcpLed = child<QLabel>(window, "TCPLED");
        auto *usbLed = child<QLabel>(window, "USBLED");
        // The reply came over TCP, so just that link's LED turns green.
        QCOMPARE(labelDrawing(tcpLed), labelDrawing(tcpLed, ":/images/LED_Green.png"));
        QCOMPARE(labelDrawing(usbLed), labelDrawing(usbLed, ":/images/LED_Grey.png"));
    }

    // A unit that answers every poll with two frames, for a minute's worth of polls: the readouts keep
    // showing the newer frame of the latest answer instead of falling behind.
    void readoutsKeepUpWithTwoFramesPerPoll()
    {
        int answers = 0;
        LinkedPanel panel(Loopback::replies[11]);
        QVERIFY(panel.link());
        MainWindow *window = panel.window.get();

        // Stays within the bar's range and within three digits. The value repeats after 500
        // answers, so the RF field carries the number of completed rounds: answer 100 shows 1.00
        // and 0, answer 600 shows 1.00 and 1.
        auto optical = [](int n) { return n % 500; };
        panel.unit.setAnswer([&](const QByteArray &line) {
            if (line != "Meas")
                return QByteArray();
            ++answers;
            // Half a round away from the newer value, so the two never agree. Answer 1 sends 251
            // with RF 099 first, then 001 with RF 000, and the readouts must end at 0.01 and 0.
            const QByteArray older = QByteArray::number(optical(answers + 250)).rightJustified(3, '0');
            const QByteArray newer = QByteArray::number(optical(answers)).rightJustified(3, '0');
            const QByteArray rf = QByteArray::number(answers / 500).rightJustified(3, '0');
            return frame("Meas, 0, " + older + ", 099, 000") +
                   frame("Meas, 0, " + newer + ", " + rf + ", 000");
        });
        // Reads the counter afresh on each try, so an answer to a further poll during the wait
        // moves the expected values along with it.
        auto showsNewest = [&] {
            return text(window, "OpticalValue") == QString::number(optical(answers) / 100.0, 'f', 2) &&
                   text(window, "RFValue") == QString::number(answers / 500);
        };

        // The slot is invoked directly, so the 600 polls need not wait for the timer. Requiring
        // answers > before keeps a poll from passing on the readouts of the previous one.
        for (int poll = 0; poll < 600; ++poll) {
            const int before = answers;
            invokeSlot(window, "SendPeriodicCmd");
            QVERIFY2(waitUntil([&] { return answers > before && showsNewest(); }),
                     qPrintable(QStringLiteral("poll %1: shows %2 after %3 answers")
                                    .arg(poll)
                                    .arg(text(window, "OpticalValue"))
                                    .arg(answers)));
        }
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestReplies)
#include "tst_replies.moc"
