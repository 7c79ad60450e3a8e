#include "tests/support/linkedpanel.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionSlider>
#include <QtTest>

#include <clocale>

// The panel's controls driven as an operator drives them, checked by what reaches a fake unit on the wire.

namespace
{
// The press has to land on the handle itself, as a press on the groove does not grab it. The
// handle's place follows the slider's value, so set the value before calling this.
void pressHandle(QSlider *slider)
{
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
}

// QTest::mouseMove only moves the cursor in Qt 5; a drag needs a move event with the button held.
void dragHandleTo(QSlider *slider, const QPoint &to)
{
    // A move event names no button as its cause but lists the left one as held, which is what the
    // slider takes for a drag. sendEvent() delivers it at once, so the new value can be read
    // straight after the call.
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
}

// The caller passes the point where the pointer already is; releasing elsewhere could mean a
// different position from the one the drag ended at.
void releaseHandle(QSlider *slider, const QPoint &at)
{
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
}

QString text(MainWindow *window, const char *label)
{
    return child<QLabel>(window, label)->text();
}

// A shown, active panel linked to its own fake unit, as editors only finish editing in an active window.
bool bringUp(LinkedPanel &panel)
{
    panel.window->show();
    panel.window->activateWindow();
    // Wine, which runs the Windows build's suites, may take longer than Qt's 5 s to activate a first window.
    return QTest::qWaitForWindowActive(panel.window.get(), 20000) && panel.link();
}
} // namespace

class TestControlHandlers : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any panel exists, because widgets take up the default locale when they are
    // created.
    void initTestCase()
    {
        // A decimal comma in the operator's locale must not reach the unit's commands, neither Qt's default
        // locale nor the C library's (where this machine has it).
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // setlocale() returns null and changes nothing when the locale is not installed; the tests
        // still run, with less covered. Under a decimal comma, C formatting would turn 123.456000
        // into 123,456000.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            qInfo("de_DE.UTF-8 is not installed: only Qt's default locale uses a decimal comma");
    }

    // Resets the C library's locale only; Qt's default stays German until the process ends.
    void cleanupTestCase() { std::setlocale(LC_ALL, "C"); }

    // Pressing and releasing a handle sends the set point it shows and restarts the poll paused by the press.
    void sliderReleaseSendsSetPoint_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QString>("shown");

        // The command carries the slider's whole number while the readout shows hundredths: 250 is
        // sent as 250 and shown as 2.50.
        QTest::newRow("optical set point") << "OpticalPowerSP" << QString() << 250
                                           << QList<QByteArray>{"OpticalSP 250\r\n"} << "OpticalValue"
                                           << "2.50";
        // One slider serves two commands: the loop mode decides between RFSP here and RFGain in
        // the next row.
        QTest::newRow("RF level in closed loop")
            << "RFLevelSP"
            << "ClosedLoop" << 75 << QList<QByteArray>{"RFSP 75\r\n"} << "RFValue"
            << "75";
        QTest::newRow("RF gain in open loop")
            << "RFLevelSP"
            << "OpenLoop" << 40 << QList<QByteArray>{"RFGain 40\r\n"} << "RFValue"
            << "40";
        // With neither loop mode chosen there is no command to pick, yet the readout still follows
        // the slider.
        QTest::newRow("RF with no loop mode sends nothing")
            << "RFLevelSP" << QString() << 60 << QList<QByteArray>{} << "RFValue"
            << "60";
        QTest::newRow("phase") << "PhaseSP" << QString() << 90 << QList<QByteArray>{"SetPhase 90\r\n"}
                               << "PhaseValue"
                               << "90";
        QTest::newRow("proportional gain")
            << "PropGain" << QString() << 50 << QList<QByteArray>{"setpropgain 50\r\n"} << "PropGainVal"
            << "50";
        QTest::newRow("integral gain")
            << "IntGain" << QString() << 20 << QList<QByteArray>{"setintgain 20\r\n"} << "IntGainVal"
            << "20";
    }

    void sliderReleaseSendsSetPoint()
    {
        QFETCH(QString, slider);
        QFETCH(QString, mode);
        QFETCH(int, value);
        QFETCH(QString, readout);
        LinkedPanel panel(Loopback::controlHandlers[0]);
        QVERIFY(bringUp(panel));
        MainWindow *window = panel.window.get();
        auto *setPoint = child<QSlider>(window, qPrintable(slider));
        // Done after linking, so choosing OpenLoop sends lines of its own; they are cleared below
        // before the release.
        if (!mode.isEmpty())
            child<QRadioButton>(window, qPrintable(mode))->click();
        // Set before the press so that the handle already sits at the value. Press and release
        // then hit the same spot and the value stays as the row gives it.
        setPoint->setValue(value);

        pressHandle(setPoint);
        // Anything still on its way from the mode click or the last poll must arrive before the
        // clearing, or it would be counted as sent by the release.
        QVERIFY(panel.settle());
        panel.unit.clearReceived();
        releaseHandle(setPoint, sliderHandleCentre(setPoint));
        QVERIFY(panel.settle());

        QTEST(panel.sentLines(), "sent");
        QTEST(text(window, qPrintable(readout)), "shown");
        // The press paused the poll and the received lines were cleared, so a poll seen here must
        // have come after that.
        QTRY_VERIFY2(panel.polled(), "the poll did not resume after the release");
    }

    // Held for several poll periods: no poll while held, and the set point goes out before the next poll.
    void holdingASliderPausesPolling()
    {
        LinkedPanel panel(Loopback::controlHandlers[1]);
        QVERIFY(bringUp(panel));
        MainWindow *window = panel.window.get();
        auto *setPoint = child<QSlider>(window, "OpticalPowerSP");
        // Polling must be seen running first; otherwise its absence during the hold would prove
        // nothing.
        QTRY_VERIFY(panel.polled());

        const QPoint start = sliderHandleCentre(setPoint);
        pressHandle(setPoint);
        QVERIFY(panel.settle());
        // Drops a poll that was already under way when the handle was pressed, so that any poll
        // found later was made during the hold.
        panel.unit.clearReceived();

        // Widget coordinates grow downwards, so 60 pixels less moves the handle up and raises the
        // value.
        const QPoint end = start - QPoint(0, 60);
        dragHandleTo(setPoint, end);
        // The value reached depends on the slider's height, so it is read back rather than fixed.
        // If it were 137, the readout would have to be 1.37 and the command OpticalSP 137.
        // QString::number() always writes a point, whatever the locale.
        const int value = setPoint->value();
        QVERIFY(value > 0);
        QCOMPARE(text(window, "OpticalValue"), QString::number(value / 100.0, 'f', 2));
        QTest::qWait(300); // the hold itself: three poll periods
        QVERIFY(panel.settle());
        QVERIFY2(!panel.polled(), "polled while the slider was held");

        releaseHandle(setPoint, end);
        QTRY_VERIFY(panel.polled());
        // Takes the received lines in order, with the poll's Meas among them, since the order is
        // what is tested.
        const QList<QByteArray> lines = panel.unit.lines();
        const QByteArray setPointLine = "OpticalSP " + QByteArray::number(value) + "\r\n";
        // Presence is checked first because indexOf() gives -1 for a missing line, and -1 would
        // pass the order check below.
        QVERIFY2(lines.indexOf(setPointLine) >= 0, lines.join().constData());
        QVERIFY(lines.indexOf(setPointLine) < lines.indexOf("Meas\r\n"));
    }

    // Moves without the handle pressed (keys, wheel, a click on the groove) are drags by other means: the
    // set point goes out once the operator is done (key or button let go, the wheel at rest), so the slider
    // never shows a set point the unit was not sent; the poll pauses meanwhile and resumes after.
    void sliderStepsSendLikeADrag_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("arrow key, on its release") << "key up" << QByteArray("setpropgain 1\r\n");
        QTest::newRow("page key, on its release") << "page up" << QByteArray("setpropgain 10\r\n");
        QTest::newRow("held arrow key, once on its release") << "key held" << QByteArray("setpropgain 3\r\n");
        QTest::newRow("mouse wheel, once at rest") << "wheel" << QByteArray("setpropgain 6\r\n");
        QTest::newRow("click on the groove, on the button's release")
            << "groove" << QByteArray("setpropgain 10\r\n");
        QTest::newRow("middle click jumps there, sent once on the release") << "middle" << QByteArray();
    }

    void sliderStepsSendLikeADrag()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, sent);
        LinkedPanel panel(Loopback::controlHandlers[2]);
        QVERIFY(bringUp(panel));
        MainWindow *window = panel.window.get();
        auto *setPoint = child<QSlider>(window, "PropGain");
        setPoint->setFocus();
        QTRY_VERIFY(panel.polled());
        QVERIFY(panel.settle());
        panel.unit.clearReceived();

        if (how == "key up") {
            QTest::keyPress(setPoint, Qt::Key_Up);
            QVERIFY(panel.settle());
            QCOMPARE(panel.sentLines(), QList<QByteArray>{});
            QTest::keyRelease(setPoint, Qt::Key_Up);
        } else if (how == "page up") {
            QTest::keyClick(setPoint, Qt::Key_PageUp);
        } else if (how == "key held") {
            // Auto-repeat: a release comes before every repeated press.
            QTest::keyPress(setPoint, Qt::Key_Up);
            for (int repeat = 0; repeat < 2; ++repeat) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(setPoint, &release);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(setPoint, &press);
            }
            QVERIFY(panel.settle());
            QCOMPARE(panel.sentLines(), QList<QByteArray>{});
            QTest::keyRelease(setPoint, Qt::Key_Up);
        } else if (how == "wheel") {
            const QPoint at = sliderHandleCentre(setPoint);
            for (int turn = 0; turn < 2; ++turn) {
                QWheelEvent wheel(at, setPoint->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(setPoint, &wheel);
            }
            QVERIFY(panel.settle());
            QCOMPARE(panel.sentLines(), QList<QByteArray>{});
            QVERIFY2(!panel.polled(), "polled while the wheel turned");
        } else {
            const QPoint handle = sliderHandleCentre(setPoint);
            QTest::mouseClick(setPoint, how == "middle" ? Qt::MiddleButton : Qt::LeftButton, Qt::NoModifier,
                              QPoint(handle.x(), 10));
        }

        // Where the middle click lands depends on the style: the value the slider shows goes out, once.
        if (sent.isEmpty())
            sent = "setpropgain " + QByteArray::number(setPoint->value()) + "\r\n";
        QTRY_COMPARE(panel.sentLines().join(), sent);
        QVERIFY(panel.settle());
        QCOMPARE(panel.sentLines().join(), sent);
        QCOMPARE(text(window, "PropGainVal"), QString::number(setPoint->value()));
        QTRY_VERIFY2(panel.polled(), "the poll did not resume");
    }

    // Typing sends nothing; Enter or Return sends the editor's value, changed or not; leaving the editor
    // sends it only when the operator changed it since the editor took focus.
    void editorSendsWhenEditingFinishes_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("tuneOn");
        QTest::addColumn<QByteArray>("sent");

        // The frequency goes out with six decimals and a point, although the operator types
        // 123,456 under the German locale.
        QTest::newRow("frequency on Return") << "FrequencySetting"
                                             << "123.456"
                                             << "return" << false << QByteArray("SetFreq 123.456000\r\n");
        // The gain is sent in tenths as a whole number: 12.3 becomes 123.
        QTest::newRow("phase gain on leaving the editor")
            << "PhaseGain"
            << "12.3"
            << "focus out" << false << QByteArray("PhaseGain 123\r\n");
        QTest::newRow("amplitude on Enter") << "Amplitude"
                                            << "512"
                                            << "enter" << false << QByteArray("SetAmp 512\r\n");
        // While the box is unchecked, finishing the edit sends 0 instead of the number entered;
        // the next row shows 42 going out once it is checked.
        QTest::newRow("tune value while tuning is off") << "TuneVal"
                                                        << "42"
                                                        << "return" << false << QByteArray("Tune 0\r\n");
        QTest::newRow("tune value while tuning is on") << "TuneVal"
                                                       << "42"
                                                       << "return" << true << QByteArray("Tune 42\r\n");
        QTest::newRow("Return on an unchanged editor sends again")
            << "FrequencySetting" << QString() << "return" << false << QByteArray("SetFreq 0.000000\r\n");
        QTest::newRow("passing through the frequency sends nothing")
            << "FrequencySetting" << QString() << "focus out" << false << QByteArray();
        QTest::newRow("passing through the tune value sends nothing")
            << "TuneVal" << QString() << "focus out" << true << QByteArray();
        // What counts is the value, not the keystrokes: 0 replaced by 0 leaves nothing to send.
        QTest::newRow("typing the shown value again is no change") << "Amplitude"
                                                                   << "0"
                                                                   << "focus out" << false << QByteArray();
    }

    void editorSendsWhenEditingFinishes()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(QString, finish);
        QFETCH(bool, tuneOn);
        LinkedPanel panel(Loopback::controlHandlers[3]);
        QVERIFY(bringUp(panel));
        MainWindow *window = panel.window.get();
        // Sets the state from code rather than by a click. The check for an empty list further
        // down also covers this step, so it must not send a command.
        child<QCheckBox>(window, "TuneCB")->setChecked(tuneOn);
        // The common base class lets one test serve both whole-number and decimal editors.
        auto *field = child<QAbstractSpinBox>(window, qPrintable(editor));
        field->setFocus();
        // Leaving the editor only means something if it had focus, so the test waits until focus
        // has arrived.
        QTRY_VERIFY(field->hasFocus());

        if (!typed.isEmpty()) {
            // Selects the old content so that the typed digits replace it instead of being added
            // to it.
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            // Turns "123.456" into "123,456", as the editor reads its input by the same locale.
            QTest::keyClicks(field, QString(typed).replace('.', QLocale().decimalPoint()));
        }
        QVERIFY(panel.settle());
        // Checked between typing and finishing, so a command sent on each keystroke is caught here
        // and not mistaken for the final one.
        QCOMPARE(panel.sentLines(), QList<QByteArray>{});

        if (finish == "return")
            QTest::keyClick(field, Qt::Key_Return);
        else if (finish == "enter")
            QTest::keyClick(field, Qt::Key_Enter);
        else
            child<QLineEdit>(window, "HostIP")->setFocus();
        QVERIFY(panel.settle());

        // Joining gives an empty array when nothing was sent and the single line otherwise; a
        // second command would lengthen the result and fail.
        QTEST(panel.sentLines().join(), "sent");
    }

    // An editor refuses a keystroke that would take it out of its range and keeps what stood there (30 typed
    // into 0-25 leaves 3). Such an edit sends nothing: the status bar says so, and the editor goes back to
    // its value; an entry corrected after the refusal goes out as usual.
    void editorRefusesOutOfRangeAndSaysSo_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");

        QTest::newRow("phase gain 30 is refused, nothing sent")
            << "PhaseGain"
            << "30" << QByteArray() << "1.5"
            << "Phase Gain (%): nothing sent; back to 1.5";
        QTest::newRow("amplitude 2000 is refused, nothing sent") << "Amplitude"
                                                                 << "2000" << QByteArray() << "512"
                                                                 << "Amplitude: nothing sent; back to 512";
        QTest::newRow("corrected after the refusal, sent")
            << "PhaseGain"
            << "30\b\b25" << QByteArray("PhaseGain 250\r\n") << "25.0" << QString();
    }

    void editorRefusesOutOfRangeAndSaysSo()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        LinkedPanel panel(Loopback::controlHandlers[3]);
        QVERIFY(bringUp(panel));
        MainWindow *window = panel.window.get();
        panel.unit.sendFrame(Example::status);
        auto *field = child<QAbstractSpinBox>(window, qPrintable(editor));
        QTRY_VERIFY(field->text() != "0" &&
                    field->text() != QString("0.0").replace('.', QLocale().decimalPoint()));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        bool refusalShown = false;
        for (const QChar c : typed) {
            if (c == '\b') {
                QTest::keyClick(field, Qt::Key_Backspace);
                continue;
            }
            QTest::keyClicks(field, QString(c).replace('.', QLocale().decimalPoint()));
            refusalShown = refusalShown || window->statusBar()->currentMessage().contains(" takes ");
        }
        QVERIFY2(refusalShown, "no keystroke was refused");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(panel.settle());

        QTEST(panel.sentLines().join(), "sent");
        QCOMPARE(field->text(), QString(shown).replace('.', QLocale().decimalPoint()));
        if (!message.isEmpty())
            QCOMPARE(window->statusBar()->currentMessage(),
                     QString(message).replace('.', QLocale().decimalPoint()));
    }

    void tuneBoxClickSendsTuneState_data()
    {
        QTest::addColumn<bool>("checkedBefore");
        QTest::addColumn<QByteArray>("sent");
        // The test never sets the tune value, so the 10 is what the panel starts with.
        QTest::newRow("checking sends the tune value") << false << QByteArray("Tune 10\r\n");
        QTest::newRow("unchecking sends 0") << true << QByteArray("Tune 0\r\n");
    }

    void tuneBoxClickSendsTuneState()
    {
        QFETCH(bool, checkedBefore);
        LinkedPanel panel(Loopback::controlHandlers[4]);
        QVERIFY(bringUp(panel));
        auto *tune = child<QCheckBox>(panel.window.get(), "TuneCB");
        // No lines are cleared after this, so the single expected command also shows that setting
        // the box from code sends nothing.
        tune->setChecked(checkedBefore);

        tune->click();
        QVERIFY(panel.settle());

        QTEST(panel.sentLines().join(), "sent");
    }

    // Radio buttons from the start-up state with nothing selected. Only OpenLoop and ZeroOrder send, through
    // their toggles; the loop mode also switches the closed loop's own controls.
    void radioButtonsSendModeChanges_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<bool>("loopControlsEnabled");

        // ClosedLoop has no command of its own. OpenLoop was not checked, so nothing toggles and
        // nothing is sent.
        QTest::newRow("closed loop first sends nothing")
            << QStringList{"ClosedLoop"} << QList<QByteArray>{} << true;
        QTest::newRow("open loop") << QStringList{"OpenLoop"}
                                   << QList<QByteArray>{"SetLoop o\r\n", "Status\r\n"} << false;
        // Clicking ClosedLoop unchecks OpenLoop, and that toggle sends SetLoop c; each change of
        // loop mode is followed by a Status request.
        QTest::newRow("open, then closed again")
            << QStringList{"OpenLoop", "ClosedLoop"}
            << QList<QByteArray>{"SetLoop o\r\n", "Status\r\n", "SetLoop c\r\n", "Status\r\n"} << true;
        QTest::newRow("first order first sends nothing")
            << QStringList{"FirstOrder"} << QList<QByteArray>{} << true;
        // Beam order and loop mode are separate groups: choosing ZeroOrder leaves the loop
        // controls enabled. Unchecking it again is what sends SetBeam 1 in the next row.
        QTest::newRow("zero order") << QStringList{"ZeroOrder"} << QList<QByteArray>{"SetBeam 0\r\n"} << true;
        QTest::newRow("zero, then first order")
            << QStringList{"ZeroOrder", "FirstOrder"} << QList<QByteArray>{"SetBeam 0\r\n", "SetBeam 1\r\n"}
            << true;
    }

    void radioButtonsSendModeChanges()
    {
        QFETCH(QStringList, clicks);
        QFETCH(bool, loopControlsEnabled);
        LinkedPanel panel(Loopback::controlHandlers[5]);
        QVERIFY(bringUp(panel));
        MainWindow *window = panel.window.get();

        // Clicks follow the row's order without clearing in between, so the expected list covers
        // the whole sequence.
        for (const QString &button : clicks)
            QTest::mouseClick(child<QRadioButton>(window, qPrintable(button)), Qt::LeftButton);
        QVERIFY(panel.settle());

        QTEST(panel.sentLines(), "sent");
        // These follow the loop mode, the two beam order buttons included; the name is passed as
        // the message to show which one failed.
        for (const char *name :
             {"OpticalPowerSP", "PropGain", "IntGain", "PhaseGain", "ZeroOrder", "FirstOrder"})
            QVERIFY2(child<QWidget>(window, name)->isEnabled() == loopControlsEnabled, name);
        // These have to stay usable in both loop modes, so they are checked without regard to the
        // row.
        for (const char *name :
             {"RFLevelSP", "PhaseSP", "FrequencySetting", "Amplitude", "TuneCB", "TuneVal"})
            QVERIFY2(child<QWidget>(window, name)->isEnabled(), name);
    }

    void clearEmptiesThePanes()
    {
        // Clearing is local to the window, so this test needs neither a unit nor a shown panel.
        auto window = makePanel();
        child<QPlainTextEdit>(window.get(), "DebugOut")->appendPlainText(QStringLiteral("Ethernet conn"));

        child<QPushButton>(window.get(), "ClearBtn")->click();

        for (const char *name : {"CommandOut", "SerPortIn", "DebugOut"})
            QVERIFY2(child<QPlainTextEdit>(window.get(), name)->toPlainText().isEmpty(), name);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestControlHandlers)
#include "tst_controlhandlers.moc"
