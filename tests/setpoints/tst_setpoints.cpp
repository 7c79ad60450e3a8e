#include "protocol/replies.h"
#include "setpoints/setpoints.h"

#include <QtTest>

using namespace SetPoints;

// The settings: what a typed value becomes, which line carries it, and how Status reports it back.
class TestSetPoints : public QObject
{
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line"); // empty when refused
        QTest::addColumn<QString>("shown");

        QTest::newRow("optical in volts, hundredths on the wire") << "optical"
                                                                  << "2.5"
                                                                  << "OpticalSP 250"
                                                                  << "2.50 V";
        QTest::newRow("optical at the top") << "optical"
                                            << "5"
                                            << "OpticalSP 500"
                                            << "5.00 V";
        QTest::newRow("optical rounds to hundredths") << "optical"
                                                      << "2.555"
                                                      << "OpticalSP 256"
                                                      << "2.56 V";
        QTest::newRow("optical rounds down below half") << "optical"
                                                        << "2.5549"
                                                        << "OpticalSP 255"
                                                        << "2.55 V";
        QTest::newRow("optical that rounds into range") << "optical"
                                                        << "5.004"
                                                        << "OpticalSP 500"
                                                        << "5.00 V";
        QTest::newRow("optical that rounds out of range") << "optical"
                                                          << "5.005"
                                                          << ""
                                                          << "";
        QTest::newRow("optical below zero") << "optical"
                                            << "-0.01"
                                            << ""
                                            << "";
        QTest::newRow("optical minus zero") << "optical"
                                            << "-0"
                                            << "OpticalSP 0"
                                            << "0.00 V";
        QTest::newRow("rf-level, closed loop") << "rf-level"
                                               << "75"
                                               << "RFSP 75"
                                               << "75 %";
        QTest::newRow("rf-level above 100") << "rf-level"
                                            << "101"
                                            << ""
                                            << "";
        QTest::newRow("rf-gain, open loop") << "rf-gain"
                                            << "40"
                                            << "RFGain 40"
                                            << "40 %";
        QTest::newRow("rf-gain rounds half up") << "rf-gain"
                                                << "39.5"
                                                << "RFGain 40"
                                                << "40 %";
        QTest::newRow("phase") << "phase"
                               << "180"
                               << "SetPhase 180"
                               << "180 deg";
        QTest::newRow("phase beyond the slider") << "phase"
                                                 << "181"
                                                 << ""
                                                 << "";
        QTest::newRow("prop-gain") << "prop-gain"
                                   << "50"
                                   << "setpropgain 50"
                                   << "50 %";
        QTest::newRow("int-gain") << "int-gain"
                                  << "0"
                                  << "setintgain 0"
                                  << "0 %";
        QTest::newRow("frequency with six decimals on the wire") << "frequency"
                                                                 << "80"
                                                                 << "SetFreq 80.000000"
                                                                 << "80.000 MHz";
        QTest::newRow("frequency keeps three decimals") << "frequency"
                                                        << "123.4564"
                                                        << "SetFreq 123.456000"
                                                        << "123.456 MHz";
        QTest::newRow("frequency at the top") << "frequency"
                                              << "250.000"
                                              << "SetFreq 250.000000"
                                              << "250.000 MHz";
        QTest::newRow("frequency beyond") << "frequency"
                                          << "250.0005"
                                          << ""
                                          << "";
        QTest::newRow("amplitude") << "amplitude"
                                   << "1023"
                                   << "SetAmp 1023"
                                   << "1023";
        QTest::newRow("amplitude beyond") << "amplitude"
                                          << "1024"
                                          << ""
                                          << "";
        QTest::newRow("phase-gain in tenths") << "phase-gain"
                                              << "12.3"
                                              << "PhaseGain 123"
                                              << "12.3 %";
        QTest::newRow("phase-gain rounds to a tenth") << "phase-gain"
                                                      << "12.35"
                                                      << "PhaseGain 124"
                                                      << "12.4 %";
        QTest::newRow("phase-gain beyond") << "phase-gain"
                                           << "25.1"
                                           << ""
                                           << "";
        QTest::newRow("tune") << "tune"
                              << "10"
                              << "Tune 10"
                              << "10 %";
        QTest::newRow("tune off") << "tune"
                                  << "off"
                                  << "Tune 0"
                                  << "off";
        QTest::newRow("tune 0 is not off") << "tune"
                                           << "0"
                                           << ""
                                           << "";
        QTest::newRow("loop open") << "loop"
                                   << "open"
                                   << "SetLoop o"
                                   << "open";
        QTest::newRow("loop closed") << "loop"
                                     << "Closed"
                                     << "SetLoop c"
                                     << "closed";
        QTest::newRow("loop takes words only") << "loop"
                                               << "1"
                                               << ""
                                               << "";
        QTest::newRow("beam zero") << "beam"
                                   << "zero"
                                   << "SetBeam 0"
                                   << "zero";
        QTest::newRow("beam first") << "beam"
                                    << "first"
                                    << "SetBeam 1"
                                    << "first";
        QTest::newRow("not a number") << "optical"
                                      << "2,5"
                                      << ""
                                      << "";
        QTest::newRow("exponent form") << "optical"
                                       << "2e0"
                                       << ""
                                       << "";
        QTest::newRow("a huge number") << "amplitude"
                                       << "99999999999999999999999"
                                       << ""
                                       << "";
    }

    void values()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, line);
        const SetPoint *setPoint = findSetPoint(name);
        QVERIFY(setPoint);
        const SetValue parsed = parseSetValue(*setPoint, value);
        if (line.isEmpty()) {
            QVERIFY(parsed.problem != SetValue::Problem::None);
            return;
        }
        QCOMPARE(parsed.problem, SetValue::Problem::None);
        QCOMPARE(setPoint->command(parsed.steps), line);
        QTEST(setPoint->describe(parsed.steps), "shown");
    }

    void everySettingIsInTheTable()
    {
        QStringList names;
        for (const SetPoint &setPoint : setPoints())
            names.append(setPoint.name);
        QCOMPARE(names, QStringList({"optical", "rf-level", "rf-gain", "phase", "prop-gain", "int-gain",
                                     "frequency", "amplitude", "phase-gain", "tune", "loop", "beam"}));
        QVERIFY(!findSetPoint("Optical"));
    }

    void rangesAsTheHelpNamesThem()
    {
        QCOMPARE(findSetPoint("optical")->rangeText(), QString("0.00 to 5.00 V"));
        QCOMPARE(findSetPoint("frequency")->rangeText(), QString("0.000 to 250.000 MHz"));
        QCOMPARE(findSetPoint("phase-gain")->rangeText(), QString("0.0 to 25.0 %"));
        QCOMPARE(findSetPoint("amplitude")->rangeText(), QString("0 to 1023"));
        QCOMPARE(findSetPoint("tune")->rangeText(), QString("1 to 100 % or off"));
        QCOMPARE(findSetPoint("beam")->rangeText(), QString("zero or first"));
    }

    // Every line a set point sends reads back to its steps.
    void everyLineReadsBackToItsSteps()
    {
        for (const SetPoint &setPoint : setPoints()) {
            QVector<qint64> steps = setPoint.wordSteps;
            // Every step; across the frequency's 250 000 an odd stride, which reaches every last digit.
            const qint64 stride = setPoint.maximum - setPoint.minimum > 5000 ? 49 : 1;
            for (qint64 step = setPoint.minimum; step <= setPoint.maximum; step += stride)
                steps.append(step);
            if (setPoint.minimum <= setPoint.maximum)
                steps.append(setPoint.maximum);
            for (const qint64 step : qAsConst(steps)) {
                const QString line = setPoint.command(step);
                if (stepsOfLine(setPoint, line) != std::optional<qint64>(step))
                    QFAIL(qPrintable(QStringLiteral("%1: \"%2\" does not read back as %3")
                                         .arg(setPoint.name, line)
                                         .arg(step)));
            }
        }
    }

    void linesASetPointDoesNotSendReadAsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("beyond the range") << "optical"
                                          << "OpticalSP 501";
        QTest::newRow("in volts instead of steps") << "optical"
                                                   << "OpticalSP 2.50";
        QTest::newRow("another set point's line") << "rf-level"
                                                  << "RFGain 50";
        QTest::newRow("finer than the control") << "frequency"
                                                << "SetFreq 80.000500";
        QTest::newRow("frequency in kHz") << "frequency"
                                          << "SetFreq 80000";
        QTest::newRow("a word not sent") << "tune"
                                         << "Tune off";
        QTest::newRow("a doubled space") << "amplitude"
                                         << "SetAmp  512";
        QTest::newRow("no value") << "amplitude"
                                  << "SetAmp";
    }

    void linesASetPointDoesNotSendReadAsNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        QCOMPARE(stepsOfLine(*findSetPoint(name), line), std::nullopt);
    }

    // The documented Status reply, as each setting reads it back; phase and tune are not in it.
    void statusReportsTheSameSteps()
    {
        QByteArray frame("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512\xff");
        const Lumatrol::StatusReply status = Lumatrol::decodeStatusReply(frame);
        const QList<QPair<QString, QString>> expected = {
            {"optical", "2.50 V"}, {"rf-level", "75 %"},        {"rf-gain", "40 %"},  {"prop-gain", "50 %"},
            {"int-gain", "20 %"},  {"frequency", "80.000 MHz"}, {"amplitude", "512"}, {"phase-gain", "1.5 %"},
            {"loop", "closed"},    {"beam", "first"},
        };
        for (const auto &row : expected) {
            const SetPoint *setPoint = findSetPoint(row.first);
            QVERIFY2(setPoint->verifiable(), qPrintable(row.first));
            QCOMPARE(setPoint->describe(*setPoint->reported(status)), row.second);
        }
        QVERIFY(!findSetPoint("phase")->verifiable());
        QVERIFY(!findSetPoint("tune")->verifiable());

        // A reply that ended early reports nothing for the fields it did not reach.
        const QByteArray truncated("Status, 0, c, 1, 050\xff");
        const Lumatrol::StatusReply partial = Lumatrol::decodeStatusReply(truncated);
        QVERIFY(findSetPoint("prop-gain")->reported(partial));
        QVERIFY(!findSetPoint("optical")->reported(partial));
    }
};

QTEST_GUILESS_MAIN(TestSetPoints)
#include "tst_setpoints.moc"
