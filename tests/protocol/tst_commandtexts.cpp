#include "protocol/commands.h"

#include <QLocale>
#include <QtTest>

namespace Command = Lumatrol::Command;

// The exact text of every command the unit understands, whatever the locale.
class TestCommandTexts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first data slot, which matters because texts_data() already
    // formats the numbers. The default locale then holds for the whole process.
    void initTestCase()
    {
        // A decimal comma and digit grouping must not reach the wire.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("identity query") << Command::identify() << "?";
        QTest::newRow("settings query") << Command::status() << "Status";
        QTest::newRow("measurement query") << Command::meas() << "Meas";
        QTest::newRow("optical set point in hundredths of a volt")
            << Command::opticalSetPoint(250) << "OpticalSP 250";
        QTest::newRow("RF level, closed loop") << Command::rfSetPoint(75) << "RFSP 75";
        QTest::newRow("RF gain, open loop") << Command::rfGain(0) << "RFGain 0";
        QTest::newRow("phase") << Command::phase(180) << "SetPhase 180";
        // One row checks two commands; the bar only separates them and belongs to neither text.
        QTest::newRow("gains are lower case")
            << Command::propGain(50) + "|" + Command::intGain(100) << "setpropgain 50|setintgain 100";
        QTest::newRow("frequency with six decimals") << Command::frequency(80) << "SetFreq 80.000000";
        QTest::newRow("frequency keeps what the field shows")
            << Command::frequency(123.456) << "SetFreq 123.456000";
        // German formatting would give 1.234,500000 here.
        QTest::newRow("frequency of thousands, no grouping")
            << Command::frequency(1234.5) << "SetFreq 1234.500000";
        QTest::newRow("amplitude") << Command::amplitude(1023) << "SetAmp 1023";
        // The argument is sent as a count of tenths: 12.5 becomes 125, with no decimal point.
        QTest::newRow("phase gain in tenths") << Command::phaseGain(12.5) << "PhaseGain 125";
        QTest::newRow("phase gain rounded to a whole tenth") << Command::phaseGain(12.3) << "PhaseGain 123";
        QTest::newRow("tune on") << Command::tune(10) << "Tune 10";
        QTest::newRow("tune off") << Command::tuneOff() << "Tune 0";
        QTest::newRow("open loop") << Command::loop(true) << "SetLoop o";
        QTest::newRow("closed loop") << Command::loop(false) << "SetLoop c";
        // The flag and the digit run opposite ways: true selects zero order and sends 0, false
        // sends 1.
        QTest::newRow("zero-order beam") << Command::beam(true) << "SetBeam 0";
        QTest::newRow("first-order beam") << Command::beam(false) << "SetBeam 1";
    }

    void texts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    void lineEndsInCarriageReturnLineFeed()
    {
        QCOMPARE(Command::line(Command::opticalSetPoint(250)), QByteArray("OpticalSP 250\r\n"));
    }

    // The panel's command text keeps its CR LF: sent again unformatted, it goes out with a second one.
    void panelLineKeepsTheLineEndInTheText()
    {
        QString text = Command::opticalSetPoint(250);
        QCOMPARE(Command::panelLine(text), QByteArray("OpticalSP 250\r\n"));
        QCOMPARE(text, QString("OpticalSP 250\r\n"));
        QCOMPARE(Command::panelLine(text), QByteArray("OpticalSP 250\r\n\r\n"));
        text = QString("Meas") + QChar(0) + "junk";
        QCOMPARE(Command::panelLine(text), QByteArray("Meas"));
    }
};

QTEST_GUILESS_MAIN(TestCommandTexts)
#include "tst_commandtexts.moc"
