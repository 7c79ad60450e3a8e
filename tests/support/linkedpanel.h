#pragma once

// A panel linked over TCP to a fake unit on its own loopback address, for the suites that check what the
// panel reads from the unit and what it sends back.

#include "app/panelstate.h"
#include "support/fakeunit.h"
#include "support/panelfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <memory>

// Runs the event loop until done() holds, for at most timeoutMs. Returns as soon as it holds, so a loop of
// many round trips stays quick; the wake-up timer keeps the wait bounded when nothing else happens.
template <typename Condition> bool waitUntil(Condition done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct LinkedPanel {
    explicit LinkedPanel(const QString &loopbackAddress) : address(loopbackAddress), unit(loopbackAddress) {}

    // Connects and waits for the link-up commands, then forgets them. Refuses when the address is taken, so
    // the panel never reaches another process's fake unit.
    bool link()
    {
        if (!unit.isListening())
            return false;
        connectEthernet(window.get(), address);
        const bool up = unit.waitForClient() && waitUntil([this] {
                            return ethernetConnected && unit.received().startsWith("?\r\nStatus\r\n");
                        });
        unit.clearReceived();
        return up;
    }

    // Returns once the panel has read everything the unit sent so far and the unit has received everything
    // the panel sent so far: a marker frame goes one way (it matches no reply, so it stays whole in
    // rxBuffer), a marker line the other. Leaves rxBuffer holding the marker frame.
    bool settle()
    {
        static int round = 0;
        const QByteArray marker = "settle " + QByteArray::number(++round);
        unit.sendFrame(marker);
        if (!waitUntil([&] { return rxBuffer == marker + '\xff'; }))
            return false;
        commandText = QString::fromLatin1(marker);
        invokeSlot(window.get(), "SendCommand");
        return waitUntil([&] { return unit.received().contains(marker + "\r\n"); });
    }

    // Lines the panel sent since the last clear, CR LF included, leaving out polls and settle markers.
    QList<QByteArray> sentLines() const
    {
        QList<QByteArray> result;
        for (const QByteArray &line : unit.lines())
            if (line != "Meas\r\n" && !line.startsWith("settle "))
                result.append(line);
        return result;
    }

    bool polled() const { return unit.lines().contains("Meas\r\n"); }

    QString address;
    FakeUnit unit;
    std::unique_ptr<MainWindow> window = makePanel();
};

// The picture a label shows, comparable with a resource image; null when it shows none.
inline QImage shownPicture(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return label->pixmap(Qt::ReturnByValue).toImage();
#else
    return label->pixmap() ? label->pixmap()->toImage() : QImage();
#endif
}

inline QImage resourcePicture(const QString &path)
{
    return QPixmap(path).toImage();
}
