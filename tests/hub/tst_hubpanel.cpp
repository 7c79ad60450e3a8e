// The panel, a real window shown offscreen, connected to lumatrol-hub exactly as to a unit, while other
// clients poll through the same hub: the window gets its title, its link LED, its controls and its readouts
// from the simulator behind the hub, over TCP and over the simulator's pseudo-terminal.
#include "hubclient.h"
#include "hubprocess.h"
#include "simprocess.h"
#include "support/loopback.h"
#include "support/panelfixture.h"
#include "support/panelprobes.h"
#include "support/wait.h"

#include "app/panelconstants.h"

#include <QDateTime>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace
{
const QString simAddress = Loopback::hubPanel[0];
const QString hubAddress = Loopback::hubPanel[1];

QString text(QObject *window, const char *label)
{
    return child<QLabel>(window, label)->text();
}

// The optical readouts the simulator sent, as the panel shows them ("2.50").
QStringList sentOpticalReadouts(const SimProcess &sim)
{
    QStringList shown;
    for (const QString &line : sim.logLines(" TX Meas, ")) {
        const int optical = line.section(", ", 2, 2).toInt();
        shown.append(QString::number(optical / 100.0, 'f', 2));
    }
    return shown;
}

int mostInOneSecond(const QList<qint64> &times)
{
    int most = 0;
    for (int first = 0, last = 0; first < times.size(); ++first) {
        while (last < times.size() && times[last] - times[first] < 1000)
            ++last;
        most = qMax(most, last - first);
    }
    return most;
}

QList<qint64> measTimes(const SimProcess &sim)
{
    QList<qint64> times;
    for (const QString &line : sim.logLines(" RX Meas"))
        times.append(QDateTime::fromString(line.section(' ', 0, 0), Qt::ISODateWithMs).toMSecsSinceEpoch());
    return times;
}
} // namespace

class TestHubPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Lumatrol::settingsOrganization, Lumatrol::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

    void init() { resetPanelState(); }

    void panelThroughTheHub_data()
    {
        QTest::addColumn<bool>("overPty");
        QTest::newRow("unit on TCP") << false;
        QTest::newRow("unit on a pseudo-terminal") << true;
    }

    void panelThroughTheHub()
    {
        QFETCH(bool, overPty);
        QTemporaryDir dir;
        SimProcess sim(simAddress);
        QVERIFY(sim.start(overPty ? QStringList{"--pty", dir.filePath("unit")} : QStringList{}));
        HubProcess hub(hubAddress);
        QVERIFY(hub.start(overPty ? QStringList{"--serial", dir.filePath("unit")}
                                  : QStringList{"--unit", simAddress}));

        // Two pollers beside the panel, at the panel's own pace.
        HubClient first, second;
        QVERIFY(first.connectTo(hubAddress));
        QVERIFY(second.connectTo(hubAddress));
        int polls = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            first.send("Meas\r\n");
            second.send("Status\r\nMeas\r\n");
            ++polls;
        });
        poll.start(Lumatrol::pollIntervalMs);

        auto window = makePanel();
        window->show();
        connectEthernet(window.get(), hubAddress);
        QVERIFY(waitUntil([&] { return window->windowTitle() == "Lumatrol Driver LUMA100 FW 1.2.3"; }));
        QCOMPARE(shownImage(child<QLabel>(window.get(), "TCPLED")), resourceImage(":/images/LED_Green.png"));
        QVERIFY(waitUntil([&] { return child<QSlider>(window.get(), "OpticalPowerSP")->value() == 250; }));

        // The readouts follow what the simulator measures.
        for (int i = 0; i < 3; ++i) {
            const QString shown = text(window.get(), "OpticalValue");
            QVERIFY(waitUntil([&] { return text(window.get(), "OpticalValue") != shown; }));
            QVERIFY2(sentOpticalReadouts(sim).contains(text(window.get(), "OpticalValue")),
                     qPrintable(text(window.get(), "OpticalValue")));
        }
        QTest::qWait(1500);
        poll.stop();
        window.reset();

        // Each poller got its own answers, in its order, and nothing else.
        QVERIFY(first.waitForFrames(polls));
        QVERIFY(second.waitForFrames(2 * polls));
        QTest::qWait(200);
        QCOMPARE(replyLetters(first.frames()), QByteArray(polls, 'M'));
        QCOMPARE(replyLetters(second.frames()), QByteArray("SM").repeated(polls));
        QVERIFY(mostInOneSecond(measTimes(sim)) <= 10);
        QCOMPARE(hub.stop(), 0);
    }
};

QTEST_MAIN(TestHubPanel)
#include "tst_hubpanel.moc"
