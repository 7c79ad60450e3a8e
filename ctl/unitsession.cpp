#include "unitsession.h"

#include "exitcodes.h"
#include "protocol/commands.h"
#include "recording/reading.h"

#include <QSerialPort>
#include <QTcpSocket>

namespace
{
// More than a whole burst of replies; the kernel keeps the rest until it is read.
constexpr qint64 readChunkBytes = 64 * 1024;
constexpr int serialCloseDelayMs = 50;
} // namespace

UnitSession::UnitSession(const LinkTarget &target, int timeoutMs, QObject *parent)
    : QObject(parent), linkTarget(target), timeoutMs(timeoutMs)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &UnitSession::timedOut);
}

UnitSession::~UnitSession()
{
    if (socket)
        socket->disconnect(this);
    if (serialPort)
        serialPort->disconnect(this);
}

void UnitSession::open()
{
    if (linkTarget.isSerial())
        openSerial();
    else
        openTcp();
}

void UnitSession::openTcp()
{
    socket = new QTcpSocket(this);
    device = socket;
    socket->setReadBufferSize(readChunkBytes);
    connect(socket, &QTcpSocket::connected, this, [this] {
        timer.stop();
        isOpen = true;
        emit opened();
    });
    connect(socket, &QTcpSocket::readyRead, this, &UnitSession::readReplies);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (closing)
            finishClosing();
        else
            linkLost(QStringLiteral("the unit closed the connection"));
    });
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    const auto socketError = &QAbstractSocket::errorOccurred;
#else
    const auto socketError = QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error);
#endif
    connect(socket, socketError, this, [this](QAbstractSocket::SocketError error) {
        if (closing || isOpen)
            return; // a lost link reports itself through disconnected()
        const QString where = linkTarget.describe();
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            fail(ExitCode::linkFailed,
                 QStringLiteral("%1 refused the connection: no unit listens there").arg(where));
            break;
        case QAbstractSocket::HostNotFoundError:
            fail(ExitCode::linkFailed, QStringLiteral("%1: host not found").arg(linkTarget.host));
            break;
        default:
            fail(ExitCode::linkFailed, QStringLiteral("%1: %2").arg(where, socket->errorString()));
            break;
        }
    });
    waitingFor = Waiting::Connection;
    timer.start(timeoutMs);
    socket->connectToHost(linkTarget.host, linkTarget.port);
}

void UnitSession::openSerial()
{
    serialPort = new QSerialPort(linkTarget.serialPath, this);
    device = serialPort;
    if (!serialPort->open(QIODevice::ReadWrite)) {
        const QString path = linkTarget.serialPath;
        QString message;
        switch (serialPort->error()) {
        case QSerialPort::DeviceNotFoundError:
            message = QStringLiteral("%1: no such serial port").arg(path);
            break;
        case QSerialPort::PermissionError:
            message =
                QStringLiteral("%1: busy or not permitted (%2); another program may hold it, or you may "
                               "need to join the dialout group")
                    .arg(path, serialPort->errorString());
            break;
        default:
            message = QStringLiteral("%1: %2").arg(path, serialPort->errorString());
            break;
        }
        // Reported from the event loop, as every other outcome of open().
        QTimer::singleShot(0, this, [this, message] { fail(ExitCode::linkFailed, message); });
        return;
    }
    connect(serialPort, &QSerialPort::readyRead, this, &UnitSession::readReplies);
    connect(serialPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
            return;
        linkLost(QStringLiteral("the serial port failed: %1").arg(serialPort->errorString()));
    });
    isOpen = true;
    QTimer::singleShot(0, this, [this] {
        if (!ended)
            emit opened();
    });
}

void UnitSession::ask(const QString &command, Lumatrol::ReplyKind kind)
{
    awaitedCommand = command;
    awaitedKind = kind;
    awaiting = true;
    waitingFor = Waiting::Reply;
    timer.start(timeoutMs);
    send(command);
}

void UnitSession::timedOut()
{
    switch (waitingFor) {
    case Waiting::Connection:
        fail(ExitCode::linkFailed, QStringLiteral("%1 did not accept a connection within %2 ms: unreachable?")
                                       .arg(linkTarget.describe())
                                       .arg(timeoutMs));
        break;
    case Waiting::Reply:
        fail(ExitCode::unitSilent, QStringLiteral("the unit did not answer \"%1\" within %2 ms%3")
                                       .arg(awaitedCommand)
                                       .arg(timeoutMs)
                                       .arg(silenceHint()));
        break;
    case Waiting::Closing:
        if (socket)
            socket->abort();
        finishClosing();
        break;
    }
}

void UnitSession::send(const QString &command)
{
    if (device && isOpen && !ended)
        device->write(Lumatrol::Command::line(command));
}

QString UnitSession::silenceHint() const
{
    if (linkTarget.isSerial())
        return QString();
    return QStringLiteral(
        " (it may serve one TCP client at a time: is the panel or another client connected?)");
}

void UnitSession::readReplies()
{
    const QByteArray bytes = device->read(readChunkBytes);
    const qint64 arrived = Recording::nowNs();
    // Frames behind the one awaited in the same delivery left the unit before it could have seen the next
    // request, so none of them answers it.
    QByteArray answer;
    collector.feed(bytes, [&](QByteArray &frame) {
        if (awaiting && answer.isEmpty() && Lumatrol::replyKind(frame) == awaitedKind)
            answer = frame;
        frame.clear();
    });
    if (!answer.isEmpty()) {
        awaiting = false;
        timer.stop();
        emit replied(answer, arrived);
    }
    // What the buffer could not take stays for the next turn of the event loop.
    if (!ended && device && device->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] {
            if (!ended && device && device->bytesAvailable() > 0)
                readReplies();
        });
}

void UnitSession::close()
{
    if (closing || ended)
        return;
    closing = true;
    awaiting = false;
    waitingFor = Waiting::Closing;
    timer.start(timeoutMs);
    if (socket) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            QTimer::singleShot(0, this, &UnitSession::finishClosing);
        else
            socket->disconnectFromHost(); // writes what is pending first
        return;
    }
    if (serialPort && serialPort->isOpen()) {
        // Closing drops DTR, and some USB serial devices discard what they have not read yet when it drops;
        // the last line gets a moment to be taken in first.
        const auto closeSoon = [this] {
            QTimer::singleShot(serialCloseDelayMs, this, &UnitSession::finishClosing);
        };
        if (serialPort->bytesToWrite() == 0) {
            closeSoon();
            return;
        }
        connect(serialPort, &QSerialPort::bytesWritten, this, [this, closeSoon] {
            if (serialPort->bytesToWrite() == 0)
                closeSoon();
        });
        return;
    }
    QTimer::singleShot(0, this, &UnitSession::finishClosing);
}

void UnitSession::finishClosing()
{
    if (ended)
        return;
    ended = true;
    timer.stop();
    if (serialPort && serialPort->isOpen())
        serialPort->close();
    emit closed();
}

void UnitSession::linkLost(const QString &reason)
{
    if (closing || ended)
        return;
    fail(ExitCode::linkFailed, QStringLiteral("link to %1 lost: %2").arg(linkTarget.describe(), reason));
}

void UnitSession::fail(int exitCode, const QString &message)
{
    if (ended)
        return;
    ended = true;
    awaiting = false;
    timer.stop();
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
    if (serialPort) {
        serialPort->disconnect(this);
        if (serialPort->isOpen())
            serialPort->close();
    }
    emit failed(exitCode, message);
}
