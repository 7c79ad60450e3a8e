#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

// A client of the hub as a test drives it: sends lines and keeps every byte that comes back. Its waits run
// the event loop, so a unit in the same process carries on meanwhile.
class HubClient : public QObject
{
    Q_OBJECT

public:
    // With a source address (127.0.0.x) the client connects from there, to stand for a client elsewhere on
    // the network.
    explicit HubClient(const QString &sourceAddress = QString());

    bool connectTo(const QString &hubAddress);
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForDisconnected(int timeoutMs = 5000);

    void send(const QByteArray &bytes);
    // Waits until count frames have come in all told.
    bool waitForFrames(int count, int timeoutMs = 5000);
    // Sends one command line and returns the text of the frame that answers it (empty on time-out).
    QByteArray ask(const QByteArray &line);

    QByteArray received() const { return bytes; }
    // The texts of the frames received so far, without their start and end bytes.
    QList<QByteArray> frames() const;
    int frameCount() const { return int(bytes.count('\xff')); }

    QTcpSocket socket;

private:
    QString source;
    QByteArray bytes;
};

// What kind of reply a frame text is, as a letter: "?" identity, "S" Status, "M" Meas, "-" other.
char replyLetter(const QByteArray &frameText);
QByteArray replyLetters(const QList<QByteArray> &frameTexts);
