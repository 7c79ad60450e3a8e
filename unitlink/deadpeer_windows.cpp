#include "unitlink/tcplink.h"

#include <winsock2.h>

#include <mstcpip.h>

namespace UnitLink
{

void detectDeadPeer(QAbstractSocket &socket)
{
    detectDeadPeer(socket.socketDescriptor());
}

void detectDeadPeer(qintptr descriptor)
{
    // First probe after 10 s of silence, then every 5 s, as on Linux. Windows sends ten probes before it
    // gives up (the count cannot be set on every release), so a dead peer is noticed after about a minute.
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = 10000;
    values.keepaliveinterval = 5000;
    DWORD returned = 0;
    WSAIoctl(SOCKET(descriptor), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
}

} // namespace UnitLink
