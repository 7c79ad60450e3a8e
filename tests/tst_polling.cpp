// The measurement poll: one "Meas" per timeout while the link is up, what stops it and how a start resets it.

#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "support/fakeunit.h"
#include "support/panelfixture.h"
#include "support/panelprobes.h"

#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

namespace
{

// A shown panel whose TCP link to a fake unit is up and polling.
struct PollingLink {
    explicit PollingLink(const QString &host) : host(host), unit(host), window(makePanel()) {}

    bool bringUp()
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        connectEthernet(window.get(), host);
        return QTest::qWaitFor([] { return ethernetConnected == 1; }, 5000) && poll()->isActive();
    }

    QTimer *poll() const { return pollTimerOf(window.get()); }

    const QString host;
    FakeUnit unit;
    std::unique_ptr<MainWindow> window;
};
} // namespace

class TestPolling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Lumatrol::settingsOrganization, Lumatrol::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

    void init() { resetPanelState(); }

    // Counts through the timer rather than the clock: a repeating 100 ms timer, and each timeout one "Meas".
    void eachTimeoutSendsOneMeas()
    {
        PollingLink link("127.0.0.65");
        QVERIFY(link.bringUp());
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

        QTest::newRow("Disconnect clicked") << "127.0.0.66"
                                            << "EthernetConnect";
        QTest::newRow("optical set point pressed") << "127.0.0.67"
                                                   << "OpticalPowerSP";
        QTest::newRow("RF level set point pressed") << "127.0.0.68"
                                                    << "RFLevelSP";
        QTest::newRow("phase set point pressed") << "127.0.0.69"
                                                 << "PhaseSP";
        QTest::newRow("proportional gain pressed") << "127.0.0.70"
                                                   << "PropGain";
        QTest::newRow("integral gain pressed") << "127.0.0.71"
                                               << "IntGain";
    }

    void whatStopsThePoll()
    {
        QFETCH(QString, host);
        QFETCH(QString, action);

        PollingLink link(host);
        QVERIFY(link.bringUp());

        if (action == QLatin1String("EthernetConnect")) {
            child<QPushButton>(link.window.get(), "EthernetConnect")->click();
            // At once, not when the socket reports the disconnection.
            QVERIFY(!link.poll()->isActive());
            QTRY_COMPARE(ethernetConnected, 0);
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
        PollingLink link("127.0.0.72");
        link.poll()->start(60 * 60 * 1000);

        QVERIFY(link.bringUp());
        QCOMPARE(link.poll()->interval(), Lumatrol::pollIntervalMs);
        QVERIFY(link.poll()->remainingTime() <= Lumatrol::pollIntervalMs);
    }
};

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
