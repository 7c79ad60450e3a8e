#pragma once

#include "hub/backoff.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QIODevice;

// The hub's one link to the unit, over TCP or a serial port. It keeps the link: when the unit goes away it
// tries again after 0.5 s, then after doubling waits up to 10 s, for as long as the hub runs. The wait goes
// back to 0.5 s once the unit has sent something, so a unit that takes the connection and drops it at once
// is not hammered.
class UnitLink : public QObject
{
    Q_OBJECT

public:
    // Makes the first attempt now.
    void start();
    bool isUp() const { return linkUp; }
    // The unit's address or device path, as the log shows it.
    virtual QString name() const = 0;

    // Hands bytes to the link; nothing is written while it is down.
    void write(const QByteArray &bytes);
    // Bytes handed to the link and not yet passed on to the system.
    qint64 unsentBytes() const;

signals:
    void up();
    void down();
    void received(const QByteArray &bytes);
    // Bytes were passed on to the system; there may be room for more.
    void drained();

protected:
    explicit UnitLink(QObject *parent);

    // One attempt to open the link; it ends in attemptSucceeded() or attemptFailed().
    virtual void attempt() = 0;
    virtual QIODevice *device() = 0;
    virtual const QIODevice *device() const = 0;
    // Hands what was written to the system now, without waiting for the event loop.
    virtual void flushDevice() = 0;

    void attemptSucceeded();
    void attemptFailed(const QString &reason);
    // The link was up and has gone; the device is closed already.
    void lost(const QString &reason);
    // For the device's readyRead and bytesWritten.
    void readDevice();
    void reportDrained();

private:
    void retryLater();

    ReconnectBackoff backoff;
    QTimer retryTimer;
    bool linkUp = false;
    bool heardSinceUp = false;
    QString lastFailure;
    int pendingDelayMs = 0;
};
