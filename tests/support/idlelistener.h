#pragma once

#include <QString>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listener on port 2101 that never accepts or reads: the connections it takes stay in the kernel's queue,
// so what a client sends fills the small receive buffer and then waits. Once `fill()` has queued one
// connection of its own, the queue is full and further attempts hang as on a network that drops them.
class IdleListener
{
public:
    explicit IdleListener(const QString &address)
    {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(2101);
        inet_pton(AF_INET, qPrintable(address), &where.sin_addr);
        at = where;
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ||
            ::listen(listener, 0) != 0)
            QFAIL("the idle listener cannot listen");
    }
    ~IdleListener()
    {
        for (const int fd : {filler, listener})
            if (fd >= 0)
                ::close(fd);
    }
    bool fill()
    {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return ::connect(filler, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0;
    }

private:
    sockaddr_in at{};
    int listener = -1;
    int filler = -1;
};
