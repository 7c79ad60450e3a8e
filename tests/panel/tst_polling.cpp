// The measurement poll: one "Meas" per timeout while the link is up, what stops it and how a start resets it.

#include "panel/app/panelconstants.h"
#include "tests/support/linkedpanel.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"

#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

class TestPolling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Panel::settingsOrganization, Panel::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

    // Counts through the timer rather than the clock: a repeating 100 ms timer, and each timeout one "Meas".
    void eachTimeoutSendsOneMeas()
    {
        LinkedPanel link(Loopback::polling[0]);
        QVERIFY(link.showAndLink());
        QVERIFY(link.poll()->isActive());
        QTimer *poll = link.poll();
        QCOMPARE(poll->interval(), Lumatrol::pollIntervalMs);
        QVERIFY(!poll->isSingleShot());

        QSignalSpy polls(poll, &QTimer::timeout);
        QTRY_VERIFY(polls.count() >= 5);
        // Holding a slider stops the poll with the link still up, so the count settles.
        auto *slider = child<QSlider>(link.window.get(), "PhaseSP");
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
        QVERIFY(!poll->isActive());
        QTRY_COMPARE(countLines(link.unit.lines(), "Meas"), polls.count());
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
    }

    void whatStopsThePoll_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("action");

        QTest::newRow("Disconnect clicked") << Loopback::polling[1] << "EthernetConnect";
        QTest::newRow("optical set point pressed") << Loopback::polling[2] << "OpticalPowerSP";
        QTest::newRow("RF level set point pressed") << Loopback::polling[3] << "RFLevelSP";
        QTest::newRow("phase set point pressed") << Loopback::polling[4] << "PhaseSP";
        QTest::newRow("proportional gain pressed") << Loopback::polling[5] << "PropGain";
        QTest::newRow("integral gain pressed") << Loopback::polling[6] << "IntGain";
    }

    void whatStopsThePoll()
    {
        QFETCH(QString, host);
        QFETCH(QString, action);

        LinkedPanel link(host);
        QVERIFY(link.showAndLink());
        QVERIFY(link.poll()->isActive());

        if (action == QLatin1String("EthernetConnect")) {
            child<QPushButton>(link.window.get(), "EthernetConnect")->click();
            // At once, not when the socket reports the disconnection.
            QVERIFY(!link.poll()->isActive());
            QTRY_VERIFY(!link.window->session().ethernetConnected());
            QVERIFY(!link.poll()->isActive());
            return;
        }
        auto *slider = child<QSlider>(link.window.get(), qPrintable(action));
        const QPoint handle = sliderHandleCentre(slider);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
        QVERIFY(slider->isSliderDown());
        QVERIFY(!link.poll()->isActive());
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle);
    }

    // A start while the timer runs begins a fresh 100 ms interval instead of keeping the old one.
    void linkUpRestartsARunningPoll()
    {
        LinkedPanel link(Loopback::polling[7]);
        link.poll()->start(60 * 60 * 1000);

        QVERIFY(link.showAndLink());
        QVERIFY(link.poll()->isActive());
        QCOMPARE(link.poll()->interval(), Lumatrol::pollIntervalMs);
        // A coarse timer may fire up to 5 % late, and reports its remaining time that way.
        QVERIFY(link.poll()->remainingTime() <= Lumatrol::pollIntervalMs * 105 / 100);
    }
};

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
