#pragma once

#include "hub/endpoint.h"
#include "hub/unitlink.h"

#include <QTcpSocket>
#include <QTimer>

// The unit over TCP. An attempt that has not connected within a few seconds is given up (a unit that is off
// the network would otherwise hold it for minutes), and a connection whose peer has silently gone (power
// cut, cable pulled) is noticed within about half a minute by TCP keep-alive probes and a time-out on unsent
// data.
class TcpUnitLink : public UnitLink
{
    Q_OBJECT

public:
    static constexpr int connectTimeoutMs = 5000;

    TcpUnitLink(const Endpoint &unit, QObject *parent = nullptr);
    ~TcpUnitLink() override;
    QString name() const override { return unit.text(); }

protected:
    void attempt() override;
    QIODevice *device() override { return &socket; }
    const QIODevice *device() const override { return &socket; }
    void flushDevice() override { socket.flush(); }

private:
    void stateChanged(QAbstractSocket::SocketState state);
    void connectTimedOut();
    void detectDeadPeers();

    Endpoint unit;
    QTcpSocket socket;
    QTimer connectTimer;
    bool timedOut = false;
};
