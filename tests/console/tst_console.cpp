// What every console program takes from console/: whole-number options and the alarm limits' options, as
// lumatrolctl and lumatrol-hub read them from their command lines.
#include "console/alarmoptions.h"
#include "console/countoption.h"

#include <QCommandLineParser>
#include <QtTest>

class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("value");
        QTest::newRow("a number at the minimum") << "1" << 1 << true << 1;
        QTest::newRow("zero where zero is allowed") << "0" << 0 << true << 0;
        QTest::newRow("below the minimum") << "0" << 1 << false << 7;
        QTest::newRow("negative") << "-5" << 0 << false << 7;
        QTest::newRow("a fraction") << "2.5" << 0 << false << 7;
        QTest::newRow("trailing text") << "100ms" << 0 << false << 7;
        QTest::newRow("empty") << "" << 0 << false << 7;
        QTest::newRow("too large for an int") << "99999999999" << 0 << false << 7;
    }

    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, minimum);
        int value = 7; // left as it was unless taken
        QTEST(Console::parseCount(text, minimum, &value), "taken");
        QTEST(value, "value");
    }

    void alarmLimits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // empty: taken
        QTest::addColumn<double>("bandV");
        QTest::addColumn<double>("hysteresisV");
        QTest::addColumn<qint64>("delayMs");
        const Alarms::Settings d;
        QTest::newRow("none given: the rules' defaults")
            << QStringList{} << "" << d.bandV << d.hysteresisV << d.delayMs;
        QTest::newRow("all three") << QStringList{"--alarm-band", "0.2",           "--alarm-hysteresis",
                                                  "0.05",         "--alarm-delay", "0.5"}
                                   << "" << 0.2 << 0.05 << qint64(500);
        QTest::newRow("band out of reason")
            << QStringList{"--alarm-band", "9"} << "--alarm-band: needs a number" << 0.0 << 0.0 << qint64(0);
        QTest::newRow("band not a number") << QStringList{"--alarm-band", "wide"}
                                           << "--alarm-band: needs a number" << 0.0 << 0.0 << qint64(0);
        QTest::newRow("hysteresis as wide as the band")
            << QStringList{"--alarm-band", "0.1", "--alarm-hysteresis", "0.1"}
            << "--alarm-hysteresis: must be narrower than the band" << 0.0 << 0.0 << qint64(0);
    }

    void alarmLimits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QCommandLineParser parser;
        parser.addOptions(Console::alarmOptions());
        QVERIFY(parser.parse(QStringList{"program"} + arguments));
        Alarms::Settings settings;
        QString problem;
        const bool taken = Console::alarmSettingsFrom(parser, &settings, &problem);
        QVERIFY2(taken == error.isEmpty(), qPrintable(problem));
        if (!taken) {
            QVERIFY2(problem.startsWith(error), qPrintable(problem));
            return;
        }
        QTEST(settings.bandV, "bandV");
        QTEST(settings.hysteresisV, "hysteresisV");
        QTEST(settings.delayMs, "delayMs");
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
