// The floor of bench_hub's CPU figures: the least a server can do for clients that poll "Meas", answering
// every line with a stored Meas frame. Plain POSIX calls and epoll in a process of its own, no Qt and no
// buffer, so the floor holds only what no server can avoid: the wake-up, the read, the write, and the
// kernel's loopback delivery. (A Qt server as the floor carried Qt's event loop and made the hub look
// closer to the floor than it is.)
//
//   bench_bare_server ADDRESS      (listens on ADDRESS:2101, says "listening on ADDRESS" on stderr, and
//                                   ends when stopped or when the benchmark that started it ends)
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const char reply[] = "\0Meas, 0, 250, 056, 090\xff";
const unsigned short unitTcpPort = 2101;
const int maxEvents = 64;

int listenOn(const char *address)
{
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(unitTcpPort);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || inet_pton(AF_INET, address, &at.sin_addr) != 1 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 || listen(fd, maxEvents) != 0)
        return -1;
    return fd;
}

bool watch(int events, int fd)
{
    epoll_event wanted = {};
    wanted.events = EPOLLIN;
    wanted.data.fd = fd;
    return epoll_ctl(events, EPOLL_CTL_ADD, fd, &wanted) == 0;
}

void acceptClient(int listener, int events)
{
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int on = 1; // as the hub sets it for its clients
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!watch(events, client))
        close(client);
}

// One read per wake-up; every line in it, whole or ending a line begun earlier, gets the stored frame.
void answer(int client)
{
    char bytes[4096];
    const ssize_t got = recv(client, bytes, sizeof bytes, 0);
    if (got <= 0) {
        close(client); // which also takes it off the epoll set
        return;
    }
    for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == '\n')
            send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bare_server ADDRESS\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int listener = listenOn(argv[1]);
    const int events = epoll_create1(EPOLL_CLOEXEC);
    if (listener < 0 || events < 0 || !watch(events, listener)) {
        std::perror("bench_bare_server");
        return 1;
    }
    std::fprintf(stderr, "listening on %s\n", argv[1]);
    epoll_event ready[maxEvents];
    for (;;) {
        const int count = epoll_wait(events, ready, maxEvents, -1);
        if (count < 0 && errno != EINTR) {
            std::perror("bench_bare_server");
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == listener)
                acceptClient(listener, events);
            else
                answer(ready[i].data.fd);
        }
    }
}
