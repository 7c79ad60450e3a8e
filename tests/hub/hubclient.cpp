/*
 * Drives one TCP connection to the hub and cuts what comes back into frames. Incoming bytes pile
 * up in a single buffer while the event loop runs; counting and extracting frames both scan it
 * from the beginning and remove nothing, so earlier answers stay visible until connectTo empties
 * it.
 */
#include "tests/hub/hubclient.h"

#include "protocol/replies.h"
#include "tests/support/wait.h"

#include <QHostAddress>

HubClient::HubClient(const QString &sourceAddress) : source(sourceAddress)
{
    connect(&socket, &QTcpSocket::readyRead, this, [this] { bytes += socket.readAll(); });
}

bool HubClient::connectTo(const QString &hubAddress)
{
    Q_ASSERT(hubAddress.startsWith(QLatin1String("127.")));
    bytes.clear();
    if (!source.isEmpty() && !socket.bind(QHostAddress(source)))
        return false;
    socket.connectToHost(hubAddress, 2101);
    return waitUntil([this] {
               // A refused connection falls back to unconnected, which ends the wait early;
               // isConnected then tells the two outcomes apart.
               return socket.state() == QAbstractSocket::ConnectedState ||
                      socket.state() == QAbstractSocket::UnconnectedState;
           }) &&
           isConnected();
}

bool HubClient::waitForDisconnected(int timeoutMs)
{
    return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void HubClient::send(const QByteArray &line)
{
    socket.write(line);
    socket.flush();
}

bool HubClient::waitForFrames(int count, int timeoutMs)
{
    return waitUntil([&] { return frameCount() >= count; }, timeoutMs);
}

QByteArray HubClient::ask(const QByteArray &line)
{
    // The count so far is the index of the answer: with 2 frames in, it waits for 3 and returns
    // index 2. An earlier query still unanswered would have its reply taken for this one.
    const int before = frameCount();
    send(line + "\r\n");
    if (!waitForFrames(before + 1))
        return QByteArray();
    return frames().value(before);
}

QList<QByteArray> HubClient::frames() const
{
    QList<QByteArray> texts;
    int start = -1;
    for (int i = 0; i < bytes.size(); ++i) {
        // The bytes 00 4D FF give start 1 and the text "M"; a frame whose end byte has not come
        // yet is left out.
        if (bytes[i] == '\x00') {
            start = i + 1;
        } else if (bytes[i] == '\xff' && start >= 0) {
            texts.append(bytes.mid(start, i - start));
            start = -1;
        }
    }
    return texts;
}

char replyLetter(const QByteArray &frameText)
{
    switch (Lumatrol::replyKind(frameText)) {
    case Lumatrol::ReplyKind::Identity:
        return '?';
    case Lumatrol::ReplyKind::Status:
        return 'S';
    case Lumatrol::ReplyKind::Meas:
        return 'M';
    case Lumatrol::ReplyKind::Other:
        break;
    }
    return '-';
}

QByteArray replyLetters(const QList<QByteArray> &frameTexts)
{
    QByteArray letters;
    for (const QByteArray &text : frameTexts)
        letters += replyLetter(text);
    return letters;
}
