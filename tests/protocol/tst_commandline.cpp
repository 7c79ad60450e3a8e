/*
 * Runs raw command lines through classifyCommandLine and compares the kind and the expected reply
 * it reports with a table. A second table takes its texts from the Command functions, ends them
 * with Command::line and classifies the result, so that writing and recognising the listed
 * commands cannot drift apart. Qt Test fills each table from the _data slot, then calls the slot
 * of the same name once per row.
 */
#include "protocol/commandline.h"
#include "protocol/commands.h"

#include <QtTest>

using namespace Lumatrol;

// Columns of a data table need a type known to Qt's metatype system. The macro has to stand at
// global scope, and the using directive above lets it name the enums without their namespace.
Q_DECLARE_METATYPE(LineKind)
Q_DECLARE_METATYPE(ReplyKind)

// Which lines are the unit's queries, which its setting commands, and which it would not know.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<LineKind>("kind");
        QTest::addColumn<ReplyKind>("answer");

        const auto query = LineKind::Query;
        const auto setting = LineKind::Setting;
        const auto unknown = LineKind::Unknown;
        // Setting and unknown lines share this answer, so only the kind column tells them apart.
        const auto none = ReplyKind::Other;

        QTest::newRow("identity query") << QByteArray("?\r\n") << query << ReplyKind::Identity;
        QTest::newRow("settings query") << QByteArray("Status\r\n") << query << ReplyKind::Status;
        QTest::newRow("measurement query") << QByteArray("Meas\r\n") << query << ReplyKind::Meas;
        QTest::newRow("bare LF line end") << QByteArray("Meas\n") << query << ReplyKind::Meas;
        QTest::newRow("no line end") << QByteArray("Meas") << query << ReplyKind::Meas;

        QTest::newRow("optical set point") << QByteArray("OpticalSP 250\r\n") << setting << none;
        QTest::newRow("gains in lower case") << QByteArray("setintgain 20\r\n") << setting << none;
        QTest::newRow("frequency as formatted") << QByteArray("SetFreq 80.000000\r\n") << setting << none;
        // The fraction is optional, but a point must have digits behind it: "80" passes here,
        // while "80." is expected to be unknown below.
        QTest::newRow("frequency without fraction") << QByteArray("SetFreq 80\r\n") << setting << none;
        QTest::newRow("tune off") << QByteArray("Tune 0\r\n") << setting << none;
        QTest::newRow("open loop") << QByteArray("SetLoop o\r\n") << setting << none;
        QTest::newRow("first-order beam") << QByteArray("SetBeam 1\r\n") << setting << none;

        QTest::newRow("empty line") << QByteArray("\r\n") << unknown << none;
        QTest::newRow("keyword in the wrong case") << QByteArray("meas\r\n") << unknown << none;
        // Keywords are matched by exact case, so the lower-case spelling of the gain commands is
        // the only one of the two accepted.
        QTest::newRow("gain keyword in upper case") << QByteArray("SetPropGain 50\r\n") << unknown << none;
        QTest::newRow("query with a blank behind") << QByteArray("Status \r\n") << unknown << none;
        QTest::newRow("setting without argument") << QByteArray("OpticalSP\r\n") << unknown << none;
        QTest::newRow("two blanks") << QByteArray("OpticalSP  250\r\n") << unknown << none;
        QTest::newRow("signed argument") << QByteArray("SetPhase -5\r\n") << unknown << none;
        QTest::newRow("fraction where digits belong") << QByteArray("OpticalSP 2.5\r\n") << unknown << none;
        QTest::newRow("fraction without digits") << QByteArray("SetFreq 80.\r\n") << unknown << none;
        // Shows that eleven digits are too many, not where the limit lies; the longest whole
        // number accepted in these tables has four, as in 1023.
        QTest::newRow("eleven digits") << QByteArray("SetAmp 12345678901\r\n") << unknown << none;
        QTest::newRow("loop switch other letter") << QByteArray("SetLoop x\r\n") << unknown << none;
        QTest::newRow("beam order two") << QByteArray("SetBeam 2\r\n") << unknown << none;
        QTest::newRow("unknown keyword") << QByteArray("Reboot 1\r\n") << unknown << none;
        QTest::newRow("two commands in one line") << QByteArray("Meas;Meas\r\n") << unknown << none;
        // Only the line end at the very end is taken off; a CR further in stays part of the text
        // and matches no keyword.
        QTest::newRow("CR inside the line") << QByteArray("Meas\rMeas\r\n") << unknown << none;
    }

    // A failed QTEST leaves the slot, so a wrong kind hides the result for the answer of that row.
    void kinds()
    {
        QFETCH(QByteArray, line);
        const CommandLine command = classifyCommandLine(line);
        QTEST(command.kind, "kind");
        QTEST(command.answer, "answer");
    }

    // Every command the command texts can produce is a known line of the right kind, its text without the
    // line end.
    void everyCommandTextIsKnown_data()
    {
        namespace C = Command;
        QTest::addColumn<QString>("text");
        QTest::addColumn<LineKind>("kind");
        for (const QString &text : {C::identify(), C::status(), C::meas()})
            QTest::newRow(qPrintable(text)) << text << LineKind::Query;
        // Kept by hand: a new command function is covered only once it is added here. Both values
        // of the loop and beam flags are listed because each gives a different argument.
        const QStringList settings{
            C::opticalSetPoint(500), C::rfSetPoint(100), C::rfGain(0),          C::phase(359),
            C::propGain(100),        C::intGain(0),      C::frequency(123.456), C::amplitude(1023),
            C::phaseGain(12.5),      C::tune(10),        C::tuneOff(),          C::loop(true),
            C::loop(false),          C::beam(true),      C::beam(false)};
        for (const QString &text : settings)
            QTest::newRow(qPrintable(text)) << text << LineKind::Setting;
    }

    void everyCommandTextIsKnown()
    {
        QFETCH(QString, text);
        // For example, "OpticalSP 500" goes in as "OpticalSP 500\r\n" and must come back in
        // command.text without the last two bytes.
        const CommandLine command = classifyCommandLine(Command::line(text));
        QTEST(command.kind, "kind");
        QCOMPARE(command.text, text.toLatin1());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
