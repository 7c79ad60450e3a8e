#include "hub/clientsession.h"

#include "unitlink/tcplink.h"

#include <QTcpSocket>

namespace Hub
{
namespace
{
// Kernel memory per client stays small too: a client that does not read fills this, then the hub's own
// bounded buffer.
constexpr int socketSendBufferBytes = 32 * 1024;
// Qt reads no more than this from the socket until the hub has taken lines out, so a client's bytes wait in
// the kernel, not in the hub.
constexpr qint64 socketReadBufferBytes = 4096;

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

quint64 nextActivity()
{
    static quint64 count = 0;
    return ++count;
}

QString addressText(const QHostAddress &address, quint16 port)
{
    const QString host = address.toString();
    return (address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + host + QLatin1Char(']')
                                                                : host) +
           QLatin1Char(':') + QString::number(port);
}
} // namespace

ClientSession::ClientSession(QTcpSocket *socket, bool mayControl, QObject *parent)
    : QObject(parent), socket(socket), peer(plainAddress(socket->peerAddress())),
      peerText(addressText(peer, socket->peerPort())), controls(mayControl), activity(nextActivity())
{
    socket->setParent(this);
    UnitLink::detectDeadPeer(*socket);
    partialLine.setSingleShot(true);
    connect(&partialLine, &QTimer::timeout, this, [this] {
        drop(QStringLiteral("line not finished within %1 s").arg(partialLineTimeoutMs / 1000));
    });
    socket->setReadBufferSize(socketReadBufferBytes);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, socketSendBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, &ClientSession::readLines);
    connect(socket, &QTcpSocket::disconnected, this, &ClientSession::socketClosed);
}

void ClientSession::start()
{
    readLines();
}

quint64 ClientSession::expectAnswer()
{
    places.push_back(Place{nextPlace, QByteArray(), false});
    return nextPlace++;
}

void ClientSession::answer(quint64 place, const QByteArray &frame)
{
    for (Place &waiting : places) {
        if (waiting.number == place) {
            waiting.frame = frame;
            waiting.filled = true;
            break;
        }
    }
    sendFilledAnswers();
}

void ClientSession::forgo(quint64 place)
{
    for (auto it = places.begin(); it != places.end(); ++it) {
        if (it->number == place) {
            places.erase(it);
            break;
        }
    }
    sendFilledAnswers();
}

void ClientSession::sendFilledAnswers()
{
    if (ending)
        return;
    bool wrote = false;
    while (!places.empty() && places.front().filled) {
        socket->write(places.front().frame);
        places.pop_front();
        wrote = true;
    }
    // Handing the bytes to the system now spares the socket a pass of the event loop to do it.
    if (wrote)
        socket->flush();
    if (socket->bytesToWrite() > maxUnsentBytes) {
        drop(QStringLiteral("more than %1 KiB of answers unread").arg(maxUnsentBytes / 1024));
        return;
    }
    if (readingPaused && outstanding() < maxOutstanding) {
        readingPaused = false;
        // Not from inside the caller, which may be handing out answers to several clients.
        QMetaObject::invokeMethod(this, &ClientSession::readLines, Qt::QueuedConnection);
    }
}

void ClientSession::readLines()
{
    while (!ending) {
        if (outstanding() >= maxOutstanding) {
            readingPaused = true;
            return;
        }
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= maxLineBytes)
                drop(QStringLiteral("line longer than %1 bytes").arg(maxLineBytes));
            else if (socket->bytesAvailable() == 0)
                partialLine.stop();
            else if (!partialLine.isActive())
                partialLine.start(partialLineTimeoutMs);
            return;
        }
        partialLine.stop();
        activity = nextActivity();
        const QByteArray line = socket->readLine(maxLineBytes + 1);
        if (line.size() > maxLineBytes || !line.endsWith('\n')) {
            drop(QStringLiteral("line longer than %1 bytes").arg(maxLineBytes));
            return;
        }
        emit lineReceived(this, line);
    }
}

void ClientSession::drop(const QString &reason)
{
    if (ending)
        return;
    ending = true;
    emit finished(this, reason);
    socket->abort();
    deleteLater();
}

void ClientSession::socketClosed()
{
    if (ending)
        return;
    ending = true;
    emit finished(this, QString());
    deleteLater();
}

} // namespace Hub
