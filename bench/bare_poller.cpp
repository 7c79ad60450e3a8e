// The floor of bench_tango's CPU figures: the least a program can do to have a reading ten times a second.
// "Meas" every 100 ms on a plain socket and its reply read and dropped, with plain POSIX calls in a process
// of its own: no Qt, no event loop, nothing decoded. (A Qt poller as the floor also paid for Qt's event
// loop and timers.)
//
//   bench_bare_poller ADDRESS      (polls ADDRESS:2101, says "polling ADDRESS" on stderr, and ends when
//                                   stopped, when the benchmark that started it ends, or after an hour)
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const unsigned short unitTcpPort = 2101;
const long pollIntervalNs = 100 * 1000 * 1000;
const int maxPolls = 36000;

int connectTo(const char *address)
{
    sockaddr_in unit = {};
    unit.sin_family = AF_INET;
    unit.sin_port = htons(unitTcpPort);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || inet_pton(AF_INET, address, &unit.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr *>(&unit), sizeof unit) != 0)
        return -1;
    const int on = 1; // as the unit link sets it
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval patience = {2, 0}; // a unit that stops answering ends the floor instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

// Reads until the frame's end byte.
bool readReply(int fd)
{
    char bytes[512];
    ssize_t got = 0;
    while ((got = recv(fd, bytes, sizeof bytes, 0)) > 0) {
        if (std::memchr(bytes, 0xff, size_t(got)))
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bare_poller ADDRESS\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = connectTo(argv[1]);
    if (fd < 0) {
        std::perror("bench_bare_poller");
        return 1;
    }
    std::fprintf(stderr, "polling %s\n", argv[1]);
    static const char request[] = "Meas\r\n";
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < maxPolls; ++i) {
        if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1) ||
            !readReply(fd)) {
            std::fprintf(stderr, "bench_bare_poller: the unit stopped answering\n");
            return 1;
        }
        next.tv_nsec += pollIntervalNs;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return 0;
}
