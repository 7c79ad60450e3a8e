#pragma once

#include "tests/support/frames.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A unit on a loopback address, port 2101: records every byte the panel sends and sends the bytes a test
// gives it, in one write each, so a test controls how frames are split or joined on the wire.
class FakeUnit : public QObject
{
    Q_OBJECT

public:
    explicit FakeUnit(const QString &loopbackAddress, QObject *parent = nullptr);

    bool isListening() const { return server.isListening(); }
    bool hasClient() const { return client && client->state() == QAbstractSocket::ConnectedState; }
    int connectionCount() const { return connections; }
    bool waitForClient(int timeoutMs = 5000);

    QByteArray received() const { return receivedBytes; }
    // Complete lines received so far, each with its CR LF.
    QList<QByteArray> lines() const;
    void clearReceived() { receivedBytes.clear(); }

    void send(const QByteArray &bytes);
    void sendFrame(const QByteArray &text) { send(frame(text)); }
    void dropClient();
    void stopListening() { server.close(); }

    // Makes the unit answer by itself: each complete line it receives (without CR LF) is given to answer,
    // and whatever that returns is sent at once, in one write.
    void setAnswer(std::function<QByteArray(const QByteArray &line)> answer)
    {
        answerFor = std::move(answer);
    }

private:
    QTcpServer server;
    QPointer<QTcpSocket> client;
    QByteArray receivedBytes;
    int connections = 0;
    std::function<QByteArray(const QByteArray &line)> answerFor;
    QByteArray unansweredBytes;

    void answerLines(const QByteArray &bytes);
};
