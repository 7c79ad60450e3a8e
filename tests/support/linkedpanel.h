#pragma once

#include "panel/app/mainwindow.h"
#include "tests/support/fakeunit.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QTimer;

// A panel and a fake unit on its own loopback address, for the suites that check what the panel sends the
// unit over TCP and what it makes of the unit's replies.
struct LinkedPanel {
    explicit LinkedPanel(const QString &loopbackAddress);

    // Clicks Connect and waits for the link-up commands, then forgets them. Refuses when the address is
    // taken, so the panel never reaches another process's fake unit.
    bool link();
    // The same with the window shown first, as the operator has it.
    bool showAndLink();

    // Returns once the panel has read everything the unit sent so far and the unit has received everything
    // the panel sent so far: a marker frame goes one way (it matches no reply, so it stays whole in the
    // receive buffer), a marker line the other. Leaves the receive buffer holding the marker frame.
    bool settle();

    // Sends a marker line over the TCP link (which must be up) and waits for it. Gives back
    // everything the unit received before it, or a null array when the marker never came.
    QByteArray receivedBeforeMarker();

    // Lines the panel sent since the last clear, CR LF included, leaving out polls and markers.
    QList<QByteArray> sentLines() const;
    bool polled() const { return unit.lines().contains("Meas\r\n"); }
    QTimer *poll() const;

    QString address;
    FakeUnit unit;
    std::unique_ptr<MainWindow> window;
};
