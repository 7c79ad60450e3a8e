// The panel, a real window shown offscreen, connected to lumatrol-hub exactly as to a unit, while two
// lumatrolctl monitor runs and a test client poll through the same hub: the window gets its title, its link
// LED, its controls and its readouts from the simulator behind the hub, over TCP and over the simulator's
// pseudo-terminal; each monitor records readings the simulator sent, and the test client gets its own
// answers.
#include "tests/ctl/ctlprocess.h"
#include "tests/hub/hubclient.h"
#include "tests/hub/hubprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include "panel/app/panelconstants.h"

#include <QFile>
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

// The optical column of a monitor's CSV records, as the panel shows it.
QStringList recordedOptical(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList values;
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    for (const QByteArray &line : lines.mid(1))
        values.append(QString::number(line.split(',').value(1).toDouble(), 'f', 2));
    return values;
}

// True when the items of part appear in whole in the same order, not necessarily side by side; an item may
// repeat the one before it (two polls within 100 ms get the same reading).
bool inOrderWithin(const QStringList &part, const QStringList &whole)
{
    int next = 0;
    for (const QString &item : part) {
        if (next > 0 && whole[next - 1] == item)
            continue;
        next = int(whole.indexOf(item, next));
        if (next < 0)
            return false;
        ++next;
    }
    return true;
}
} // namespace

class TestHubPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Panel::settingsOrganization, Panel::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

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

        // Two monitors and a test client beside the panel, at the panel's own pace.
        constexpr int readings = 30;
        CtlProcess monitors[2];
        for (int i = 0; i < 2; ++i)
            monitors[i].start({"--host", hubAddress, "monitor", "--interval", "100", "--count",
                               QString::number(readings), "--output",
                               dir.filePath(QStringLiteral("m%1.csv").arg(i))});
        HubClient client;
        QVERIFY(client.connectTo(hubAddress));
        int polls = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            client.send("Status\r\nMeas\r\n");
            ++polls;
        });
        poll.start(Lumatrol::pollIntervalMs);

        auto window = makePanel();
        window->show();
        connectEthernet(window.get(), hubAddress);
        QVERIFY(waitUntil([&] { return window->windowTitle() == "Lumatrol Driver LUMA100 FW 1.2.3"; }));
        const auto *tcpLed = child<QLabel>(window.get(), "TCPLED");
        QCOMPARE(labelDrawing(tcpLed), labelDrawing(tcpLed, QStringLiteral(":/images/LED_Green.png")));
        QVERIFY(waitUntil([&] { return child<QSlider>(window.get(), "OpticalPowerSP")->value() == 250; }));

        // The readouts follow what the simulator measures.
        for (int i = 0; i < 3; ++i) {
            const QString shown = text(window.get(), "OpticalValue");
            QVERIFY(waitUntil([&] { return text(window.get(), "OpticalValue") != shown; }));
            QVERIFY2(sentOpticalReadouts(sim).contains(text(window.get(), "OpticalValue")),
                     qPrintable(text(window.get(), "OpticalValue")));
        }
        for (CtlProcess &monitor : monitors) {
            QVERIFY(monitor.waitForFinished());
            QCOMPARE(monitor.exitCode(), 0);
        }
        poll.stop();
        window.reset();

        // Each monitor recorded readings the simulator sent, in the order it sent them.
        const QStringList sent = sentOpticalReadouts(sim);
        for (int i = 0; i < 2; ++i) {
            const QStringList recorded = recordedOptical(dir.filePath(QStringLiteral("m%1.csv").arg(i)));
            QCOMPARE(recorded.size(), readings);
            QVERIFY2(inOrderWithin(recorded, sent), qPrintable(recorded.join(' ')));
        }
        // The test client got its own answers, in its order, and nothing else.
        // An identity query behind the last: once it is answered, every answer before it has come.
        client.send("?\r\n");
        QVERIFY(client.waitForFrames(2 * polls + 1));
        QCOMPARE(replyLetters(client.frames()), QByteArray("SM").repeated(polls) + '?');
        QCOMPARE(hub.stop(), 0);
    }
};

QTEST_MAIN(TestHubPanel)
#include "tst_hubpanel.moc"
