// The set-point table that lumatrolctl's set and the Tango device take their names and ranges from says they
// are the panel's controls': here each entry is held against the control in the panel's form, so that a range
// changed in one place and not the other fails.

#include "setpoints/setpoints.h"
#include "tests/support/panelfixture.h"

#include <QAbstractSlider>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>

class TestSetPointForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { window = makePanel(); }
    void cleanupTestCase() { window.reset(); }

    void rangesAreTheControls_data()
    {
        QTest::addColumn<QString>("setPoint");
        QTest::addColumn<QString>("control"); // the object name in the form
        QTest::newRow("optical set point slider") << "optical"
                                                  << "OpticalPowerSP";
        QTest::newRow("RF level slider") << "rf-level"
                                         << "RFLevelSP";
        QTest::newRow("RF gain on the same slider") << "rf-gain"
                                                    << "RFLevelSP";
        QTest::newRow("phase slider") << "phase"
                                      << "PhaseSP";
        QTest::newRow("proportional gain slider") << "prop-gain"
                                                  << "PropGain";
        QTest::newRow("integral gain slider") << "int-gain"
                                              << "IntGain";
        QTest::newRow("frequency field") << "frequency"
                                         << "FrequencySetting";
        QTest::newRow("amplitude field") << "amplitude"
                                         << "Amplitude";
        QTest::newRow("phase gain field") << "phase-gain"
                                          << "PhaseGain";
        QTest::newRow("tune field") << "tune"
                                    << "TuneVal";
    }

    void rangesAreTheControls()
    {
        QFETCH(QString, setPoint);
        QFETCH(QString, control);
        const SetPoints::SetPoint *entry = SetPoints::findSetPoint(setPoint);
        QVERIFY(entry);
        QWidget *widget = window->findChild<QWidget *>(control);
        QVERIFY2(widget, qPrintable(control));
        // A slider or a spin box counts the entry's steps itself (the optical slider hundredths of a volt); a
        // decimal field shows the value with the entry's decimals.
        qint64 minimum = 0, maximum = 0;
        int decimals = entry->decimals;
        if (auto *slider = qobject_cast<QAbstractSlider *>(widget)) {
            minimum = slider->minimum();
            maximum = slider->maximum();
        } else if (auto *box = qobject_cast<QSpinBox *>(widget)) {
            minimum = box->minimum();
            maximum = box->maximum();
        } else if (auto *field = qobject_cast<QDoubleSpinBox *>(widget)) {
            decimals = field->decimals();
            const double scale = std::pow(10.0, decimals);
            minimum = std::llround(field->minimum() * scale);
            maximum = std::llround(field->maximum() * scale);
        } else {
            QFAIL(qPrintable(control + " is no slider or number field"));
        }
        QCOMPARE(entry->decimals, decimals);
        QCOMPARE(entry->minimum, minimum);
        QCOMPARE(entry->maximum, maximum);
    }

    // A setting of words only is a pair of radio buttons: each word names one.
    void wordsAreTheRadioButtons_data()
    {
        QTest::addColumn<QString>("setPoint");
        QTest::addColumn<QStringList>("buttons"); // in the order of the entry's words
        QTest::newRow("loop") << "loop" << QStringList{"OpenLoop", "ClosedLoop"};
        QTest::newRow("beam") << "beam" << QStringList{"ZeroOrder", "FirstOrder"};
    }

    void wordsAreTheRadioButtons()
    {
        QFETCH(QString, setPoint);
        QFETCH(QStringList, buttons);
        const SetPoints::SetPoint *entry = SetPoints::findSetPoint(setPoint);
        QVERIFY(entry);
        QCOMPARE(entry->words.size(), buttons.size());
        for (int i = 0; i < buttons.size(); ++i) {
            auto *button = window->findChild<QRadioButton *>(buttons[i]);
            QVERIFY2(button, qPrintable(buttons[i]));
            QVERIFY2(button->text().contains(entry->words[i], Qt::CaseInsensitive),
                     qPrintable(button->text() + " / " + entry->words[i]));
        }
    }

    // Every entry with a range is held against a control above.
    void everyRangedEntryIsCovered()
    {
        QStringList ranged;
        for (const SetPoints::SetPoint &entry : SetPoints::setPoints()) {
            if (entry.minimum <= entry.maximum)
                ranged << entry.name;
        }
        QCOMPARE(ranged.size(), 10);
    }

private:
    std::unique_ptr<MainWindow> window;
};

QTEST_MAIN(TestSetPointForm)
#include "tst_setpointform.moc"
