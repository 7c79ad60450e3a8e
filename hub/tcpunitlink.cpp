/*
 * Makes and watches the TCP connection to the unit. attempt() starts the socket and a timer
 * together, and stateChanged() turns what follows into success, a failed attempt or a lost link.
 * The time-out reports nothing itself: it aborts the socket, and the resulting state change does
 * the reporting.
 */
#include "hub/tcpunitlink.h"

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

TcpUnitLink::TcpUnitLink(const Endpoint &unit, QObject *parent) : UnitLink(parent), unit(unit)
{
    connectTimer.setSingleShot(true);
    connect(&connectTimer, &QTimer::timeout, this, &TcpUnitLink::connectTimedOut);
    connect(&socket, &QTcpSocket::stateChanged, this, &TcpUnitLink::stateChanged);
    connect(&socket, &QTcpSocket::readyRead, this, &TcpUnitLink::readDevice);
    connect(&socket, &QTcpSocket::bytesWritten, this, &TcpUnitLink::reportDrained);
}

TcpUnitLink::~TcpUnitLink()
{
    // Closing at the end of the run is no loss to report.
    socket.disconnect(this);
    socket.abort();
}

void TcpUnitLink::attempt()
{
    timedOut = false;
    connectTimer.start(connectTimeoutMs);
    socket.connectToHost(unit.host, unit.port);
}

void TcpUnitLink::connectTimedOut()
{
    // Set before abort(), which changes the state at once: stateChanged() reads the flag to choose
    // its reason.
    timedOut = true;
    socket.abort();
}

void TcpUnitLink::stateChanged(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::ConnectedState) {
        connectTimer.stop();
        // Sends short commands at once instead of holding them back until earlier data is
        // acknowledged.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        detectDeadPeers();
        attemptSucceeded();
        return;
    }
    if (state != QAbstractSocket::UnconnectedState)
        return;
    // A refused connection can end well before the 5 s are up; left running, the timer could abort
    // the next attempt.
    connectTimer.stop();
    const QString reason = timedOut ? QStringLiteral("no connection within %1 s").arg(connectTimeoutMs / 1000)
                                    : socket.errorString();
    if (isUp())
        lost(reason);
    else
        attemptFailed(reason);
}

void TcpUnitLink::detectDeadPeers()
{
    // Outside Linux this switch is all that is set, and the system's own probe timings apply.
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    // First probe after 10 s of silence, then every 5 s; three unanswered probes, or unsent data that has
    // waited 20 s, end the connection.
    const int fd = int(socket.socketDescriptor());
    const int idleS = 10, intervalS = 5, probes = 3;
    const unsigned userTimeoutMs = 20000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}
