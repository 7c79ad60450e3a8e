#pragma once

#include "unitlink/backoff.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace UnitLink
{

class Link;

// A link to the unit kept up for as long as the program runs, for programs that serve the unit to others (the
// hub, the Tango device): when the unit goes away, or cannot be reached, the next attempt follows after the
// waits of ReconnectBackoff. The wait goes back to 0.5 s once the unit has sent something, so a unit that
// takes the connection and drops it at once is not hammered. It sends nothing by itself: what a program sent
// before the link went down is never sent again.
class KeptLink : public QObject
{
    Q_OBJECT

public:
    // Takes the link over.
    explicit KeptLink(Link *link, QObject *parent = nullptr);

    // Makes the first attempt now.
    void start();
    bool isUp() const;
    // The unit's address or device path, as messages name it.
    QString name() const;

    // Hands bytes to the link; nothing is written while it is down.
    void write(const QByteArray &bytes);
    // Bytes handed to the link and not yet passed on to the system.
    qint64 unsentBytes() const;

signals:
    void up();
    // An attempt failed; the next one follows in nextAttemptMs.
    void unreachable(const QString &reason, int nextAttemptMs);
    // The link went down (an empty reason: it was closed); the next attempt follows in nextAttemptMs.
    void down(const QString &reason, int nextAttemptMs);
    void received(const QByteArray &bytes);
    // Bytes were passed on to the system; there may be room for more.
    void drained();

private:
    void attempt();
    void linkUp();
    void openFailed(const QString &reason);
    void linkDown(const QString &reason);
    void bytesArrived(const QByteArray &bytes);
    int retryLater();

    Link *link;
    ReconnectBackoff backoff;
    QTimer retryTimer;
    bool heardSinceUp = false;
};

} // namespace UnitLink
