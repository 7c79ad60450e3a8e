// The command channel: what one SendCommand call puts on the wire, byte for byte, checked at a fake unit.

#include "app/panelconstants.h"
#include "app/panelstate.h"
#include "support/linkedpanel.h"
#include "support/loopback.h"
#include "support/panelfixture.h"
#include "support/panelprobes.h"

#include <QDoubleSpinBox>
#include <QLocale>
#include <QtTest>

#include <clocale>

namespace
{
// The link up, the poll stopped and the unit's record emptied, so that only what a test sends reaches the
// unit.
bool linkQuietly(LinkedPanel &panel)
{
    if (!panel.link())
        return false;
    panel.poll()->stop();
    // A poll sent before the stop has arrived once the marker has.
    if (panel.receivedBeforeMarker().isNull())
        return false;
    panel.unit.clearReceived();
    return true;
}
} // namespace

class TestCommandChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(settingsAreIsolated(Lumatrol::settingsOrganization, Lumatrol::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
    }

    void init() { resetPanelState(); }

    void sendCommand_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("suppress");
        QTest::addColumn<int>("ethernetFlag");
        QTest::addColumn<int>("serialFlag");
        // Each entry is formatted into commandText before one call; an empty entry calls again unformatted.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("textAfter");

        QTest::newRow("a command goes out once, ended by CR LF")
            << Loopback::commandChannel[0] << 0 << 1 << 0 << QStringList{"OpticalSP 250"}
            << QByteArray("OpticalSP 250\r\n") << "OpticalSP 250\r\n";
        QTest::newRow("suppressed call sends nothing and leaves its text without CR LF")
            << Loopback::commandChannel[1] << 1 << 1 << 0 << QStringList{"OpticalSP 250"} << QByteArray()
            << "OpticalSP 250";
        QTest::newRow("suppression swallows one call only, the next goes out")
            << Loopback::commandChannel[2] << 1 << 1 << 0 << QStringList{"SetLoop o", "Status"}
            << QByteArray("Status\r\n") << "Status\r\n";
        QTest::newRow("two calls without formatting send the text again with two CR LF pairs")
            << Loopback::commandChannel[3] << 0 << 1 << 0 << QStringList{"Meas", ""}
            << QByteArray("Meas\r\nMeas\r\n\r\n") << "Meas\r\n\r\n";
        QTest::newRow("link flag down: nothing written though the socket is open, CR LF still appended")
            << Loopback::commandChannel[4] << 0 << 0 << 0 << QStringList{"Meas"} << QByteArray()
            << "Meas\r\n";
        QTest::newRow("serial flag set with no port open: the TCP line still goes out")
            << Loopback::commandChannel[5] << 0 << 1 << 1 << QStringList{"SetAmp 300"}
            << QByteArray("SetAmp 300\r\n") << "SetAmp 300\r\n";
    }

    void sendCommand()
    {
        QFETCH(QString, host);
        QFETCH(int, suppress);
        QFETCH(int, ethernetFlag);
        QFETCH(int, serialFlag);
        QFETCH(QStringList, calls);
        QFETCH(QByteArray, wire);
        QFETCH(QString, textAfter);

        LinkedPanel link(host);
        QVERIFY(linkQuietly(link));

        if (serialFlag) {
            // Qt complains about the write and the flush on the closed port; the panel ignores both.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("write.*device not open"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("flush.*device not open"));
        }
        suppressNextCommand = suppress;
        ethernetConnected = ethernetFlag;
        serialConnected = serialFlag;
        for (const QString &call : qAsConst(calls)) {
            if (!call.isEmpty())
                commandText = call;
            invokeSlot(link.window.get(), "SendCommand");
        }
        QCOMPARE(commandText, textAfter);
        QCOMPARE(suppressNextCommand, 0);

        const QByteArray received = link.receivedBeforeMarker();
        QVERIFY(!received.isNull());
        QCOMPARE(received, wire);
    }

    // Frequencies go out with "." as decimal mark whatever the operator's regional settings say.
    void frequencyIgnoresTheRegionalDecimalMark()
    {
        const QLocale savedLocale;
        const QByteArray savedCLocale = std::setlocale(LC_ALL, nullptr);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Not every machine has this locale; the Qt side alone still shows a faulty formatting.
        const bool cLocaleSwitched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        auto restore = qScopeGuard([&] {
            std::setlocale(LC_ALL, savedCLocale.constData());
            QLocale::setDefault(savedLocale);
        });
        if (!cLocaleSwitched)
            qInfo("de_DE.UTF-8 is not installed: only Qt's default locale uses a decimal comma");

        LinkedPanel link(Loopback::commandChannel[6]);
        QVERIFY(linkQuietly(link));
        link.window->show();
        QVERIFY(QTest::qWaitForWindowActive(link.window.get()));

        auto *frequency = child<QDoubleSpinBox>(link.window.get(), "FrequencySetting");
        QCOMPARE(frequency->locale().decimalPoint(), QChar(','));
        frequency->setFocus();
        frequency->selectAll();
        QTest::keyClicks(frequency, "80");
        QTest::keyClick(frequency, Qt::Key_Return);
        QCOMPARE(frequency->value(), 80.0);

        const QByteArray received = link.receivedBeforeMarker();
        QCOMPARE(received, QByteArray("SetFreq 80.000000\r\n"));
    }
};

QTEST_MAIN(TestCommandChannel)
#include "tst_commandchannel.moc"
