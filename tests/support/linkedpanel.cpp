/*
 * Drives a panel window against a fake TCP unit and works out when traffic between them has come
 * to rest. settle() and receivedBeforeMarker() need the link up, since they push markers through
 * it and rely on TCP keeping bytes in order.
 */
#include "tests/support/linkedpanel.h"

#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"
#include "tests/support/wait.h"

#include <QtTest>

LinkedPanel::LinkedPanel(const QString &loopbackAddress)
    : address(loopbackAddress), unit(loopbackAddress), window(makePanel())
{
}

bool LinkedPanel::link()
{
    if (!unit.isListening())
        return false;
    connectEthernet(window.get(), address);
    const bool up =
        unit.waitForClient() && waitUntil([this] {
            return window->session().ethernetConnected() && unit.received().startsWith("?\r\nStatus\r\n");
        });
    // Cleared on failure too, so later checks start from an empty log either way.
    unit.clearReceived();
    return up;
}

bool LinkedPanel::showAndLink()
{
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) && link();
}

bool LinkedPanel::settle()
{
    static int round = 0;
    // The counter is shared by all panels and grows with each call, so a "settle 1" still in the
    // receive buffer cannot pass for "settle 2".
    const QByteArray marker = "settle " + QByteArray::number(++round);
    unit.sendFrame(marker);
    // Compared without the leading 0x00 of the frame: the buffer is expected to hold the text and
    // the end byte only.
    if (!waitUntil([&] { return window->session().receiveBuffer() == marker + '\xff'; }))
        return false;
    window->session().send(QString::fromLatin1(marker));
    return waitUntil([&] { return unit.received().contains(marker + "\r\n"); });
}

QByteArray LinkedPanel::receivedBeforeMarker()
{
    static const QByteArray marker = "Marker\r\n";
    window->session().send(QStringLiteral("Marker"));
    // With "Status\r\nMarker\r\n" received, the result is "Status\r\n".
    if (!waitUntil([this] { return unit.received().endsWith(marker); }))
        return QByteArray();
    return unit.received().chopped(marker.size());
}

QList<QByteArray> LinkedPanel::sentLines() const
{
    QList<QByteArray> result;
    for (const QByteArray &line : unit.lines())
        if (line != "Meas\r\n" && !line.startsWith("settle ") && line != "Marker\r\n")
            result.append(line);
    return result;
}

QTimer *LinkedPanel::poll() const
{
    return window->session().pollTimer();
}
