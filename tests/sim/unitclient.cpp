/*
 * Gives tests a blocking client on top of a Qt socket and cuts the received byte stream into frame
 * texts. Data enters the buffer through collect(), which also runs while waitForFrames() blocks,
 * because the socket emits readyRead from inside its wait. The buffer keeps growing until
 * connectTo() clears it, so frame counts cover the whole connection.
 */
#include "tests/sim/unitclient.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

UnitClient::UnitClient()
{
    connect(&socket, &QTcpSocket::readyRead, this, &UnitClient::collect);
}

bool UnitClient::connectTo(const QString &address)
{
    bytes.clear();
    readCount = 0;
    socket.connectToHost(address, 2101);
    return socket.waitForConnected(5000);
}

void UnitClient::disconnect()
{
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
}

bool UnitClient::waitForDisconnected()
{
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(5000); // false both on time-out and on a reset
    return socket.state() == QAbstractSocket::UnconnectedState;
}

void UnitClient::send(const QByteArray &line)
{
    socket.write(line);
    socket.flush();
}

bool UnitClient::waitForFrames(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (bytes.count('\xFF') < count) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

// The end bytes seen so far give the index of the reply: with two already in, it waits for a third
// and returns frame 2. Earlier replies must have been collected first, or one of them is taken for
// the answer.
QByteArray UnitClient::ask(const QByteArray &line)
{
    const int before = bytes.count('\xFF');
    send(line + "\r\n");
    if (!waitForFrames(before + 1))
        return QByteArray();
    return frames().value(before);
}

QList<QByteArray> UnitClient::frames() const
{
    QList<QByteArray> texts;
    int start = -1;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x00')
            start = i + 1;
        else if (bytes[i] == '\xFF' && start >= 0) {
            texts.append(bytes.mid(start, i - start));
            start = -1;
        }
    }
    return texts;
}

void UnitClient::collect()
{
    bytes += socket.readAll();
    ++readCount;
}

// Text that does not match returns the default values, so callers can test for -1.
Readout Readout::parse(const QByteArray &measText)
{
    static const QRegularExpression layout(QStringLiteral("^Meas, (.), (\\d{3}), (\\d{3}), (\\d{3})$"));
    const QRegularExpressionMatch m = layout.match(QString::fromLatin1(measText));
    Readout r;
    if (!m.hasMatch())
        return r;
    r.status = m.captured(1).at(0).toLatin1();
    r.optical = m.captured(2).toInt();
    r.rf = m.captured(3).toInt();
    r.phase = m.captured(4).toInt();
    return r;
}
