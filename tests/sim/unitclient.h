#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

// The panel's side of a TCP link, reduced to what a test needs: send lines, collect what comes back.
class UnitClient : public QObject
{
    Q_OBJECT

public:
    UnitClient();
    bool connectTo(const QString &address);
    void disconnect();
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForDisconnected();

    void send(const QByteArray &bytes);
    // Waits until the number of end bytes received reaches count.
    bool waitForFrames(int count, int timeoutMs = 5000);
    // Sends one command line and returns the text of the frame that answers it (empty on time-out).
    QByteArray ask(const QByteArray &line);

    QByteArray received() const { return bytes; }
    // Frame texts received so far, without their start and end bytes.
    QList<QByteArray> frames() const;
    int deliveries() const { return readCount; }

private:
    void collect();

    QTcpSocket socket;
    QByteArray bytes;
    int readCount = 0;
};

// A Meas frame text split into its fields: status byte, optical, RF, phase.
struct Readout {
    char status = 0;
    int optical = -1;
    int rf = -1;
    int phase = -1;
    static Readout parse(const QByteArray &measText);
};
