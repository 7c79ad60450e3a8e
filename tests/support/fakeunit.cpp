/*
 * Accepts TCP clients and keeps what they send in one log, which lines() cuts up on demand, while
 * a second buffer feeds complete lines to the answer callback. Everything is driven by socket
 * signals, so bytes arrive only while the event loop runs. Clients share both buffers, and replies
 * go to the newest one.
 */
#include "tests/support/fakeunit.h"

#include "tests/support/wait.h"

#include <QHostAddress>
#include <QtTest>

FakeUnit::FakeUnit(const QString &loopbackAddress, QObject *parent) : QObject(parent)
{
    Q_ASSERT(loopbackAddress.startsWith(QLatin1String("127.")));
    if (!server.listen(QHostAddress(loopbackAddress), 2101))
        qWarning("fake unit cannot listen on %s: %s", qPrintable(loopbackAddress),
                 qPrintable(server.errorString()));
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            // A later connection takes over as the target of send(), though bytes from earlier
            // sockets are still recorded. The QPointer turns null once deleteLater has destroyed
            // the socket.
            client = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray bytes = socket->readAll();
                receivedBytes += bytes;
                answerLines(bytes);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool FakeUnit::waitForClient(int timeoutMs)
{
    return waitUntil([this] { return hasClient(); }, timeoutMs);
}

QList<QByteArray> FakeUnit::lines() const
{
    QList<QByteArray> result;
    int start = 0;
    int end;
    // "A\r\nB" gives just "A\r\n"; the unfinished tail stays in the log and shows up once its CR
    // LF has come.
    while ((end = receivedBytes.indexOf("\r\n", start)) >= 0) {
        result.append(receivedBytes.mid(start, end + 2 - start));
        start = end + 2;
    }
    return result;
}

void FakeUnit::send(const QByteArray &bytes)
{
    if (!hasClient())
        return;
    client->write(bytes);
    client->flush();
}

void FakeUnit::dropClient()
{
    if (client)
        client->disconnectFromHost();
}

void FakeUnit::answerLines(const QByteArray &bytes)
{
    // Bytes that come before a callback is set are not kept for it; its first line starts with the
    // next arrival.
    if (!answerFor)
        return;
    unansweredBytes += bytes;
    int end;
    while ((end = unansweredBytes.indexOf("\r\n")) >= 0) {
        const QByteArray line = unansweredBytes.left(end);
        unansweredBytes.remove(0, end + 2);
        const QByteArray answer = answerFor(line);
        if (!answer.isEmpty())
            send(answer);
    }
}
