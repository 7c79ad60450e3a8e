#include "hub/clientsession.h"

#include "hub/clientstream.h"

namespace Hub
{
namespace
{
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

ClientSession::ClientSession(ClientStream *stream, bool mayControl, QObject *parent)
    : QObject(parent), stream(stream), peer(plainAddress(stream->peerAddress())),
      peerText(addressText(peer, stream->peerPort())), controls(mayControl), activity(nextActivity())
{
    stream->setParent(this);
    partialLine.setSingleShot(true);
    connect(&partialLine, &QTimer::timeout, this, [this] {
        drop(QStringLiteral("line not finished within %1 s").arg(partialLineTimeoutMs / 1000));
    });
    connect(stream, &ClientStream::readyRead, this, &ClientSession::readLines);
    connect(stream, &ClientStream::closed, this, &ClientSession::socketClosed);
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
    // Every answer that may go now, in one write.
    QByteArray answers;
    while (!places.empty() && places.front().filled) {
        answers += places.front().frame;
        places.pop_front();
    }
    stream->write(answers);
    if (stream->bytesToWrite() > maxUnsentBytes) {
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
        if (!stream->canReadLine()) {
            if (stream->bytesAvailable() >= maxLineBytes)
                drop(QStringLiteral("line longer than %1 bytes").arg(maxLineBytes));
            else if (stream->bytesAvailable() == 0)
                partialLine.stop();
            else if (!partialLine.isActive())
                partialLine.start(partialLineTimeoutMs);
            return;
        }
        partialLine.stop();
        activity = nextActivity();
        const QByteArray line = stream->readLine(maxLineBytes + 1);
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
    stream->abort();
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
