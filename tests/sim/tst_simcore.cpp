// The simulator's pure parts: line reader, command parser, reply texts and plant model.
#include "sim/command.h"
#include "sim/linereader.h"
#include "sim/plant.h"
#include "sim/replies.h"

#include <QtTest>

using namespace Sim;

#include <algorithm>

// Qt Test runs each slot that has a _data partner once per row of that table and the others once.
// The plant tests advance the model by calling step(), so their seconds are model time and do not
// depend on how fast the machine is.
class SimCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void lineReaderSplitsLines_data();
    void lineReaderSplitsLines();
    void lineReaderStaysSmallOnEndlessInput();

    void acceptsCommands_data();
    void acceptsCommands();
    void refusesCommands_data();
    void refusesCommands();

    void replyTexts_data();
    void replyTexts();
    void framesCarryStartAndEndBytes();
    void tuneShowsAsOnOffInStatus();

    void closedLoopSettles_data();
    void closedLoopSettles();
    void highGainsOvershoot();
    void unreachableSetPointTurnsStatusToError();
    void blockedBeamLosesTheLockUntilCleared();
    void openLoopFollowsDiffractionCurve_data();
    void openLoopFollowsDiffractionCurve();
    void phaseFollowsWithLag();
    void noiseIsReproducibleFromSeed();
};

namespace
{
// Advances a plant by whole seconds of its own time.
void run(Plant &plant, const UnitSettings &settings, double seconds)
{
    // The cast truncates, so 0.5 is added to round to the nearest step: a quotient of 299.9999
    // gives 300 steps, not 299.
    const int steps = int(seconds / Plant::stepSeconds + 0.5);
    for (int i = 0; i < steps; ++i)
        plant.step(settings);
}

// Highest optical readout over the given time.
int peakOver(Plant &plant, const UnitSettings &settings, double seconds)
{
    // Just the readouts after each step count. The level before the first step is not looked at,
    // so a caller that steps down from a high level gets the peak of what follows.
    int peak = 0;
    const int steps = int(seconds / Plant::stepSeconds + 0.5);
    for (int i = 0; i < steps; ++i) {
        plant.step(settings);
        peak = std::max(peak, plant.opticalHundredths());
    }
    return peak;
}

// Gives a plant at rest in the state the passed settings ask for. Callers change the settings
// afterwards, so what they measure is the response to that change and not the start-up.
Plant settledPlant(const UnitSettings &settings)
{
    // A fixed seed gives the same noise on each run, so the tolerances in the tests cannot pass
    // one time and fail the next.
    Plant plant(1);
    plant.restartLoop(settings);
    run(plant, settings, 3.0);
    return plant;
}
} // namespace

void SimCoreTest::lineReaderSplitsLines_data()
{
    // Each element is one call of feed(), so a row decides where the input is cut as well as what
    // it says.
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<QList<QByteArray>>("lines"); // "<dropped>" marks a line reported as too long

    const QByteArray longest(LineReader::maxLength, 'x');
    const QByteArray dropped = "<dropped>";
    QTest::newRow("CR LF ends a line") << QList<QByteArray>{"Status\r\n"} << QList<QByteArray>{"Status"};
    QTest::newRow("bare LF ends a line") << QList<QByteArray>{"Meas\n"} << QList<QByteArray>{"Meas"};
    QTest::newRow("nothing before the LF, nothing reported")
        << QList<QByteArray>{"Meas"} << QList<QByteArray>{};
    // The pieces join to "OpticalSP 250" CR LF. The CR comes at the end of one delivery and its LF
    // in the next, so the reader has to hold the CR back until it knows whether it belongs to the
    // line end.
    QTest::newRow("line split across deliveries, CR and LF apart")
        << QList<QByteArray>{"Optic", "alSP 25", "0\r", "\n"} << QList<QByteArray>{"OpticalSP 250"};
    QTest::newRow("several lines in one delivery")
        << QList<QByteArray>{"?\r\nStatus\r\nMeas\r\n"} << QList<QByteArray>{"?", "Status", "Meas"};
    // Two line ends, CR LF and then a bare LF, with no text before either give two empty lines.
    QTest::newRow("empty lines are lines") << QList<QByteArray>{"\r\n\n"} << QList<QByteArray>{"", ""};
    QTest::newRow("CR inside a line is kept") << QList<QByteArray>{"a\rb\r\n"} << QList<QByteArray>{"a\rb"};
    QTest::newRow("line at the limit is kept")
        << QList<QByteArray>{longest + "\r\n"} << QList<QByteArray>{longest};
    // The text is maxLength + 1 bytes long. The Meas after it shows that the reader picks up again
    // behind the LF of the dropped line.
    QTest::newRow("line one byte over the limit is dropped")
        << QList<QByteArray>{longest + "y\r\n", "Meas\r\n"} << QList<QByteArray>{dropped, "Meas"};
    // Three deliveries make one line of 3 * maxLength bytes. It passes the limit in the second and
    // ends in the third, yet one mark is expected, and Status in the same delivery as the LF must
    // survive.
    QTest::newRow("overlong line is dropped once, up to its LF")
        << QList<QByteArray>{longest, longest, longest + "\r\nStatus\r\n"}
        << QList<QByteArray>{dropped, "Status"};
}

void SimCoreTest::lineReaderSplitsLines()
{
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<QByteArray>, lines);

    // One reader serves all deliveries of a row, because the unfinished part of a line is carried
    // from one feed() to the next. The lines are collected in one list, so the row does not fix
    // which delivery yields them.
    LineReader reader;
    QList<QByteArray> got;
    for (const QByteArray &delivery : deliveries)
        for (const LineReader::Line &line : reader.feed(delivery))
            got.append(line.tooLong ? QByteArray("<dropped>") : line.text);
    QCOMPARE(got, lines);
}

void SimCoreTest::lineReaderStaysSmallOnEndlessInput()
{
    LineReader reader;
    const QByteArray megabyte(1 << 20, 'A');
    for (int i = 0; i < 4; ++i) {
        reader.feed(megabyte);
        // Checked after each of the four deliveries, 4 MiB without a single LF. The 2 bytes above
        // the limit are the slack allowed for the line end.
        QVERIFY2(reader.pendingSize() <= LineReader::maxLength + 2,
                 "reader grew with a line that never ends");
    }
    const auto lines = reader.feed("\r\nMeas\r\n");
    // The LF ends the endless line, and this feed returns Meas alone: a line already given up is
    // not reported again when its end arrives.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text, QByteArray("Meas"));
}

void SimCoreTest::acceptsCommands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("field");
    QTest::addColumn<qint64>("value");

    // Queries have no field or value. The zeros in these three rows are fillers that
    // acceptsCommands() does not compare.
    QTest::newRow("identity query") << QByteArray("?") << int(Command::Identify) << 0 << qint64(0);
    QTest::newRow("status query") << QByteArray("Status") << int(Command::QueryStatus) << 0 << qint64(0);
    QTest::newRow("measurement query") << QByteArray("Meas") << int(Command::QueryMeas) << 0 << qint64(0);
    const int s = Command::Setting;
    QTest::newRow("optical set point")
        << QByteArray("OpticalSP 250") << s << int(Command::OpticalSetPoint) << qint64(250);
    QTest::newRow("optical set point top")
        << QByteArray("OpticalSP 500") << s << int(Command::OpticalSetPoint) << qint64(500);
    QTest::newRow("closed-loop RF") << QByteArray("RFSP 0") << s << int(Command::RfSetPoint) << qint64(0);
    QTest::newRow("open-loop RF") << QByteArray("RFGain 100") << s << int(Command::RfGain) << qint64(100);
    QTest::newRow("phase") << QByteArray("SetPhase 180") << s << int(Command::PhaseSetPoint) << qint64(180);
    QTest::newRow("proportional gain")
        << QByteArray("setpropgain 7") << s << int(Command::PropGain) << qint64(7);
    QTest::newRow("integral gain") << QByteArray("setintgain 99") << s << int(Command::IntGain) << qint64(99);
    // Megahertz times 1,000,000: 80.000000 becomes 80000000. The integer keeps each of the six
    // decimals exact, as 123.456789 in the next row shows.
    QTest::newRow("frequency in MHz, six decimals, kept in Hz")
        << QByteArray("SetFreq 80.000000") << s << int(Command::Frequency) << qint64(80000000);
    QTest::newRow("frequency down to one hertz")
        << QByteArray("SetFreq 123.456789") << s << int(Command::Frequency) << qint64(123456789);
    // A missing fraction counts as zero, so 250 gives 250000000 Hz. This is also the top of the
    // range: refusesCommands() expects 250.000001 to be refused.
    QTest::newRow("frequency without decimals")
        << QByteArray("SetFreq 250") << s << int(Command::Frequency) << qint64(250000000);
    QTest::newRow("amplitude") << QByteArray("SetAmp 1023") << s << int(Command::Amplitude) << qint64(1023);
    QTest::newRow("phase gain in tenths")
        << QByteArray("PhaseGain 125") << s << int(Command::PhaseGain) << qint64(125);
    QTest::newRow("tune off") << QByteArray("Tune 0") << s << int(Command::Tune) << qint64(0);
    // The loop letter is turned into a number, o into 0 and c into 1, so that it fits the same
    // value member as the numeric settings.
    QTest::newRow("open loop") << QByteArray("SetLoop o") << s << int(Command::Loop) << qint64(0);
    QTest::newRow("closed loop") << QByteArray("SetLoop c") << s << int(Command::Loop) << qint64(1);
    QTest::newRow("zero order") << QByteArray("SetBeam 0") << s << int(Command::Beam) << qint64(0);
    QTest::newRow("first order") << QByteArray("SetBeam 1") << s << int(Command::Beam) << qint64(1);
}

void SimCoreTest::acceptsCommands()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(int, field);
    QFETCH(qint64, value);

    const Command c = parseCommand(line);
    QCOMPARE(int(c.kind), kind);
    QVERIFY2(c.problem.isEmpty(), qPrintable(c.problem));
    // Field and value are compared for settings alone, since they carry no meaning for a query.
    if (kind == Command::Setting) {
        QCOMPARE(int(c.field), field);
        QCOMPARE(c.value, value);
    }
}

void SimCoreTest::refusesCommands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("problem");

    QTest::newRow("unknown keyword") << QByteArray("Reboot") << "unknown command";
    // Keywords are compared with their case: "setpropgain 7" is accepted in the other table, this
    // spelling is not.
    QTest::newRow("keyword in the wrong case") << QByteArray("SetPropGain 10") << "unknown command";
    QTest::newRow("query with a blank before it") << QByteArray(" Meas") << "unknown command";
    QTest::newRow("query with an argument") << QByteArray("Meas 1") << "unexpected argument";
    QTest::newRow("setting without argument") << QByteArray("OpticalSP") << "missing argument";
    QTest::newRow("letters for a number") << QByteArray("OpticalSP abc") << "bad argument";
    QTest::newRow("negative number") << QByteArray("RFSP -1") << "bad argument";
    QTest::newRow("number with a tail") << QByteArray("RFSP 12x") << "bad argument";
    // Exactly one blank separates keyword and argument. A second one, or one after the number,
    // makes the argument bad and is not skipped.
    QTest::newRow("two blanks") << QByteArray("RFSP  12") << "bad argument";
    QTest::newRow("trailing blank") << QByteArray("RFSP 12 ") << "bad argument";
    QTest::newRow("decimal point for an integer") << QByteArray("SetAmp 1.5") << "bad argument";
    // Twenty nines do not fit in 64 bits. The expected answer is "bad argument" and not "out of
    // range", because there is no value that could be compared with a limit.
    QTest::newRow("number too long to hold") << QByteArray("SetAmp 99999999999999999999") << "bad argument";
    // A general floating-point parser would read 8e1 as 80, which is within range, so the refusal
    // has to come from the notation itself.
    QTest::newRow("frequency with exponent") << QByteArray("SetFreq 8e1") << "bad argument";
    QTest::newRow("frequency negative") << QByteArray("SetFreq -80.000000") << "bad argument";
    // The range rows sit one unit above the limit. 500 is accepted in the other table and 501
    // refused here; likewise 1023 and 1024 for the amplitude, and 250 MHz and 1 Hz more for the
    // frequency.
    QTest::newRow("optical set point over 5 V") << QByteArray("OpticalSP 501") << "out of range";
    QTest::newRow("RF over 100 %") << QByteArray("RFGain 101") << "out of range";
    QTest::newRow("amplitude over 10 bits") << QByteArray("SetAmp 1024") << "out of range";
    QTest::newRow("frequency over 250 MHz") << QByteArray("SetFreq 250.000001") << "out of range";
    QTest::newRow("loop mode not c or o") << QByteArray("SetLoop x") << "bad argument";
    QTest::newRow("beam order not 0 or 1") << QByteArray("SetBeam 2") << "bad argument";
    QTest::newRow("bytes that are not text") << QByteArray("\x01\xFE\x80") << "unknown command";
}

void SimCoreTest::refusesCommands()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, problem);

    const Command c = parseCommand(line);
    QCOMPARE(int(c.kind), int(Command::Invalid));
    QCOMPARE(c.problem, problem);
}

void SimCoreTest::replyTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // Pins the defaults of UnitSettings as well as the format. The plant tests rely on some of
    // them: closed loop, gains 50 and 20, optical set point 250.
    QTest::newRow("status of a fresh unit")
        << Replies::statusText(UnitSettings())
        << QByteArray("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512");
    UnitSettings changed;
    changed.closedLoop = false;
    changed.firstOrder = false;
    changed.propGain = 5;
    changed.intGain = 100;
    changed.opticalSetPoint = 0;
    changed.rfSetPoint = 9;
    changed.rfGain = 100;
    changed.phaseGain = 250;
    changed.frequencyHz = 1;
    changed.amplitude = 7;
    // The changed values show the order and widths: loop letter, beam order, then six three-digit
    // numbers from proportional gain to phase gain, nine digits of frequency, tune and four digits
    // of amplitude. So 5 becomes 005, 1 becomes 000000001 and 7 becomes 0007.
    QTest::newRow("status pads every number to its width")
        << Replies::statusText(changed)
        << QByteArray("Status, 0, o, 0, 005, 100, 000, 009, 100, 250, 000000001, 0, 0007");
    QTest::newRow("measurement") << Replies::measText('0', 245, 67, 90)
                                 << QByteArray("Meas, 0, 245, 067, 090");
    QTest::newRow("measurement pads small values")
        << Replies::measText('1', 5, 0, 7) << QByteArray("Meas, 1, 005, 000, 007");
    QTest::newRow("identity") << Replies::identityText() << QByteArray("?, LUMA100 FW 1.2.3");
}

void SimCoreTest::replyTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(text, expected);
}

void SimCoreTest::framesCarryStartAndEndBytes()
{
    const QByteArray frame = Replies::framed("Meas, 0, 245, 067, 090");
    // The length is given because the literal starts with a zero byte, at which a plain conversion
    // would stop. It is 22 characters of text plus the start and end bytes, 24 in all.
    QCOMPARE(frame, QByteArray("\x00Meas, 0, 245, 067, 090\xFF", 24));
    // The title shows the 16 bytes from offset 3 of the text: the identity and the 9 bytes after it.
    QCOMPARE(Replies::identityText().mid(3, 16), QByteArray("LUMA100 FW 1.2.3"));
}

void SimCoreTest::tuneShowsAsOnOffInStatus()
{
    UnitSettings settings;
    applySetting(parseCommand("Tune 40"), settings);
    // Splitting at the commas puts Tune at index 11, counting the word Status as 0. The blank
    // after each comma stays with the piece, hence " 1". The argument 40 shows that a number other
    // than 1 also reads as on.
    QCOMPARE(Replies::statusText(settings).split(',').at(11), QByteArray(" 1"));
    applySetting(parseCommand("Tune 0"), settings);
    QCOMPARE(Replies::statusText(settings).split(',').at(11), QByteArray(" 0"));
}

void SimCoreTest::closedLoopSettles_data()
{
    QTest::addColumn<int>("propGain");
    QTest::addColumn<int>("intGain");
    QTest::addColumn<int>("setPoint");

    // Each row starts from a plant settled at the default 250, so these two are steps of +50 and
    // -150.
    QTest::newRow("start-up gains, step up") << 50 << 20 << 300;
    QTest::newRow("start-up gains, step down") << 50 << 20 << 100;
    QTest::newRow("high gains") << 100 << 100 << 300;
    // Without a proportional part the integral has to carry the whole step from 250 to 200.
    QTest::newRow("integral only") << 0 << 20 << 200;
    QTest::newRow("set point 0") << 50 << 20 << 0;
}

void SimCoreTest::closedLoopSettles()
{
    QFETCH(int, propGain);
    QFETCH(int, intGain);
    QFETCH(int, setPoint);

    UnitSettings settings;
    Plant plant = settledPlant(settings);
    settings.propGain = propGain;
    settings.intGain = intGain;
    settings.opticalSetPoint = setPoint;
    run(plant, settings, 5.0);
    // The readout is in hundredths of a volt, so 3 allows 0.03 V for noise and remaining error.
    // The high-gain row may overshoot on its way but has to be back within this band after the 5
    // s.
    QVERIFY2(qAbs(plant.opticalHundredths() - setPoint) <= 3,
             qPrintable(QString::number(plant.opticalHundredths())));
    QCOMPARE(plant.statusByte(), '0');
}

// A blocked beam path loses the lock: the optical level falls far below its set point and the status turns to
// an error; clearing the path brings both back.
void SimCoreTest::blockedBeamLosesTheLockUntilCleared()
{
    UnitSettings settings;
    Plant plant = settledPlant(settings);
    QVERIFY(qAbs(plant.opticalHundredths() - settings.opticalSetPoint) <= 3);

    plant.setBeamBlocked(true);
    // The status does not turn at once: the unreachable set point test still sees '0' after 0.5 s
    // and '1' after 2.5 s. Three seconds are long enough for that delay.
    run(plant, settings, 3.0);
    // The set point is still 250, so a level under 140 is more than 1.1 V short of it, far beyond
    // what noise could explain.
    QVERIFY2(plant.opticalHundredths() < 140, qPrintable(QString::number(plant.opticalHundredths())));
    QCOMPARE(plant.statusByte(), '1');

    plant.setBeamBlocked(false);
    run(plant, settings, 5.0);
    QVERIFY(qAbs(plant.opticalHundredths() - settings.opticalSetPoint) <= 3);
    QCOMPARE(plant.statusByte(), '0');
}

void SimCoreTest::highGainsOvershoot()
{
    UnitSettings gentle;
    // Both plants settle with the default settings and the same seed. Gains and set point change
    // afterwards, so the two runs differ in their gains alone.
    Plant calm = settledPlant(gentle);
    gentle.propGain = 20;
    gentle.intGain = 5;
    gentle.opticalSetPoint = 300;

    UnitSettings sharp;
    Plant lively = settledPlant(sharp);
    sharp.propGain = 100;
    sharp.intGain = 100;
    sharp.opticalSetPoint = 300;

    // Both step from 250 to 300. The calm loop may pass its target by 3, the noise allowance used
    // elsewhere; the lively one has to pass it by at least 10, a fifth of the step.
    QVERIFY(peakOver(calm, gentle, 3.0) <= 303);
    QVERIFY(peakOver(lively, sharp, 3.0) >= 310);
}

void SimCoreTest::unreachableSetPointTurnsStatusToError()
{
    UnitSettings settings;
    Plant plant = settledPlant(settings);
    settings.opticalSetPoint = 500; // the optics give about 4.2 V at most

    // The two runs add up: '0' after 0.5 s and '1' after 2.5 s. The change of status has to fall
    // in between, so a short error during an ordinary step does not count as a lost lock.
    run(plant, settings, 0.5);
    QCOMPARE(plant.statusByte(), '0'); // still trying
    run(plant, settings, 2.0);
    QCOMPARE(plant.statusByte(), '1');
    // The loop has pushed the RF to its upper end and can do no more, so the level rests near 420,
    // 80 below the set point.
    QCOMPARE(plant.rfPercent(), 100);
    QVERIFY(plant.opticalHundredths() >= 410 && plant.opticalHundredths() <= 430);

    settings.opticalSetPoint = 250;
    // Coming back within 3 s also shows that the time spent at full RF leaves no lasting offset in
    // the loop.
    run(plant, settings, 3.0);
    QCOMPARE(plant.statusByte(), '0');
    QVERIFY(qAbs(plant.opticalHundredths() - 250) <= 3);
}

void SimCoreTest::openLoopFollowsDiffractionCurve_data()
{
    QTest::addColumn<int>("rfGain");
    QTest::addColumn<int>("optical");

    QTest::newRow("no RF, no light") << 0 << 0;
    QTest::newRow("half RF, half the light") << 50 << 210;
    // Full RF gives 420, the same ceiling that the unreachable set point test meets in closed
    // loop. Half RF gives 210.
    QTest::newRow("full RF, full light") << 100 << 420;
}

void SimCoreTest::openLoopFollowsDiffractionCurve()
{
    QFETCH(int, rfGain);
    QFETCH(int, optical);

    UnitSettings settings;
    Plant plant = settledPlant(settings);
    // The plant has settled in closed loop, so the row also covers opening a running loop. From
    // here rfGain sets the RF directly, which the exact comparison with rfPercent() checks.
    settings.closedLoop = false;
    settings.rfGain = rfGain;
    settings.opticalSetPoint = 500; // ignored in open loop: no error
    run(plant, settings, 3.0);
    QCOMPARE(plant.rfPercent(), rfGain);
    QVERIFY2(qAbs(plant.opticalHundredths() - optical) <= 3,
             qPrintable(QString::number(plant.opticalHundredths())));
    QCOMPARE(plant.statusByte(), '0');
}

void SimCoreTest::phaseFollowsWithLag()
{
    UnitSettings settings;
    Plant plant = settledPlant(settings);
    settings.phaseSetPoint = 180;
    run(plant, settings, 0.05);
    // An early reading has to be still on its way: a model that jumped straight to 180 would pass
    // the last check but fail here.
    QVERIFY(plant.phaseDegrees() < 150);
    run(plant, settings, 3.0);
    QVERIFY(qAbs(plant.phaseDegrees() - 180) <= 1);
}

void SimCoreTest::noiseIsReproducibleFromSeed()
{
    auto trace = [](quint32 seed) {
        UnitSettings settings;
        Plant plant(seed);
        plant.restartLoop(settings);
        QVector<int> values;
        for (int i = 0; i < 200; ++i) {
            plant.step(settings);
            // Packs both readouts into one number, so 250 and 45 become 250045. A difference in
            // either of them then shows up when the lists are compared.
            values.append(plant.opticalHundredths() * 1000 + plant.phaseDegrees());
        }
        return values;
    };
    QCOMPARE(trace(7), trace(7));
    // Without this check a model with no noise at all would pass the line above.
    QVERIFY(trace(7) != trace(8));
}

// Needs no display, as the main function creates a QCoreApplication. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SimCoreTest)
#include "tst_simcore.moc"
