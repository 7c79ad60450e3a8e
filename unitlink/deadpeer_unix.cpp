#include "unitlink/tcplink.h"

#include <sys/socket.h>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

namespace UnitLink
{

void detectDeadPeer(QAbstractSocket &socket)
{
    detectDeadPeer(socket.socketDescriptor());
}

void detectDeadPeer(qintptr descriptor)
{
    const int fd = int(descriptor);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef Q_OS_LINUX
    // First probe after 10 s of silence, then every 5 s; three unanswered probes, or unsent data that has
    // waited 20 s, end the connection.
    const int idleS = 10, intervalS = 5, probes = 3;
    const unsigned userTimeoutMs = 20000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

} // namespace UnitLink
