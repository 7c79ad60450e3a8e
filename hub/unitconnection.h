#pragma once

#include "hub/backoff.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace UnitLink
{
class Link;
}

namespace Hub
{

// The hub's one link to the unit, kept up: when the unit goes away, or cannot be reached, the hub tries again
// after 0.5 s, then after doubling waits up to 10 s, for as long as it runs. The wait goes back to 0.5 s once
// the unit has sent something, so a unit that takes the connection and drops it at once is not hammered.
class UnitConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the link over.
    explicit UnitConnection(UnitLink::Link *link, QObject *parent = nullptr);

    // Makes the first attempt now.
    void start();
    bool isUp() const;
    // The unit's address or device path, as the log shows it.
    QString name() const;

    // Hands bytes to the link; nothing is written while it is down.
    void write(const QByteArray &bytes);
    // Bytes handed to the link and not yet passed on to the system.
    qint64 unsentBytes() const;

signals:
    void up();
    void down(const QString &reason);
    void received(const QByteArray &bytes);
    // Bytes were passed on to the system; there may be room for more.
    void drained();

private:
    void attempt();
    void linkUp();
    void openFailed(const QString &reason);
    void linkDown(const QString &reason);
    void bytesArrived(const QByteArray &bytes);
    void retryLater();

    UnitLink::Link *link;
    ReconnectBackoff backoff;
    QTimer retryTimer;
    bool heardSinceUp = false;
    QString lastFailure;
    int pendingDelayMs = 0;
};

} // namespace Hub
