// Clients that poll "Meas" at exactly 10 Hz, as the panel, lumatrolctl monitor and Python's readings(0.1) do,
// and the time each waits for its reply. Plain POSIX calls, one epoll loop and one absolute timer in a
// process of its own, so that a thousand of them cost the machine little and their pace never drifts: client
// i sends its k-th query at start + k x 100 ms + i x 100 ms / COUNT, however late the one before was
// answered.
//
//   bench_paced_pollers ADDRESS COUNT SECONDS [SETTLE_MS=1000]
//
// Connects COUNT clients to ADDRESS:2101, polls for SETTLE_MS unmeasured and then SECONDS measured, and
// prints one line on stdout:
//   polls=N answered=N frames=N median_us=X p99_us=X late_sends=N
// answered counts queries whose reply came, frames every reply frame received (a server that sends every
// reply to every client delivers more frames than it was asked for), late_sends the queries this program sent
// more than 1 ms behind their time (its own pace failing, not the server's).
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
const unsigned short unitTcpPort = 2101;
const long long periodNs = 100 * 1000 * 1000LL;

long long nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Client {
    int fd = -1;
    // Queries not answered yet, oldest first: when each left, and whether it falls in the measured time.
    std::deque<std::pair<long long, bool>> sent;
};

int connectTo(const char *address)
{
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(unitTcpPort);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || inet_pton(AF_INET, address, &at.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
        return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void raiseFileLimit(int count)
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(count) + 16) {
        limit.rlim_cur = std::min<rlim_t>(rlim_t(count) + 16, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void armAt(int timer, long long atNs)
{
    itimerspec when = {};
    when.it_value.tv_sec = atNs / 1000000000LL;
    when.it_value.tv_nsec = atNs % 1000000000LL;
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

double percentile(std::vector<double> &values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_paced_pollers ADDRESS COUNT SECONDS [SETTLE_MS]\n");
        return 2;
    }
    const int count = std::max(1, std::atoi(argv[2]));
    const long long measuredNs = std::max(1, std::atoi(argv[3])) * 1000000000LL;
    const long long settleNs = (argc > 4 ? std::max(0, std::atoi(argv[4])) : 1000) * 1000000LL;
    raiseFileLimit(count);

    std::vector<Client> clients(static_cast<size_t>(count));
    const int events = epoll_create1(EPOLL_CLOEXEC);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    for (int i = 0; i < count; ++i) {
        clients[size_t(i)].fd = connectTo(argv[1]);
        epoll_event wanted = {};
        wanted.events = EPOLLIN;
        wanted.data.u32 = unsigned(i);
        if (clients[size_t(i)].fd < 0 ||
            epoll_ctl(events, EPOLL_CTL_ADD, clients[size_t(i)].fd, &wanted) != 0) {
            std::perror("bench_paced_pollers: connect");
            return 1;
        }
    }
    epoll_event timerEvent = {};
    timerEvent.events = EPOLLIN;
    timerEvent.data.u32 = unsigned(count);
    epoll_ctl(events, EPOLL_CTL_ADD, timer, &timerEvent);

    const long long startNs = nowNs() + 10 * 1000 * 1000LL;
    const long long measureFromNs = startNs + settleNs, endNs = measureFromNs + measuredNs;
    long long nextPoll = 0; // queries are numbered in the order they are due
    auto dueNs = [&](long long poll) {
        return startNs + poll / count * periodNs + poll % count * periodNs / count;
    };
    long long polls = 0, answered = 0, frames = 0, lateSends = 0;
    bool saidMeasuring = false, saidMeasured = false;
    std::vector<double> waitsUs;
    armAt(timer, dueNs(0));
    // Bounded in time: the last query is due before endNs, and its reply gets 2 s more at most.
    while (nowNs() < endNs + 2000000000LL) {
        epoll_event ready[256];
        const int got = epoll_wait(events, ready, 256, 100);
        if (got < 0 && errno != EINTR)
            return 1;
        for (int r = 0; r < got; ++r) {
            const unsigned who = ready[r].data.u32;
            if (who == unsigned(count)) {
                unsigned long long expirations;
                if (read(timer, &expirations, sizeof expirations) < 0) {
                }
                const long long now = nowNs();
                while (dueNs(nextPoll) <= now && dueNs(nextPoll) < endNs) {
                    Client &client = clients[size_t(nextPoll % count)];
                    const bool measured = dueNs(nextPoll) >= measureFromNs;
                    if (measured) {
                        ++polls;
                        if (now - dueNs(nextPoll) > 1000000)
                            ++lateSends;
                    }
                    client.sent.emplace_back(now, measured);
                    if (send(client.fd, "Meas\r\n", 6, MSG_NOSIGNAL) != 6)
                        return 1;
                    ++nextPoll;
                }
                if (dueNs(nextPoll) < endNs)
                    armAt(timer, dueNs(nextPoll));
                continue;
            }
            Client &client = clients[who];
            char bytes[65536];
            const ssize_t n = recv(client.fd, bytes, sizeof bytes, 0);
            if (n <= 0) {
                std::fprintf(stderr, "bench_paced_pollers: the server closed a connection\n");
                return 1;
            }
            const long long now = nowNs();
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] != '\xff')
                    continue;
                if (now >= measureFromNs)
                    ++frames;
                if (client.sent.empty())
                    continue;
                const std::pair<long long, bool> query = client.sent.front();
                client.sent.pop_front();
                if (query.second) {
                    ++answered;
                    waitsUs.push_back(double(now - query.first) / 1000.0);
                }
            }
        }
        if (!saidMeasuring && nowNs() >= measureFromNs) {
            saidMeasuring = true;
            std::fprintf(stderr, "measuring\n");
        }
        if (nowNs() >= endNs) {
            if (!saidMeasured) {
                saidMeasured = true;
                std::fprintf(stderr, "measured\n");
            }
            bool waiting = false;
            for (const Client &client : clients)
                waiting = waiting || !client.sent.empty();
            if (!waiting)
                break;
        }
    }
    std::printf("polls=%lld answered=%lld frames=%lld median_us=%.1f p99_us=%.1f late_sends=%lld\n", polls,
                answered, frames, percentile(waitsUs, 0.5), percentile(waitsUs, 0.99), lateSends);
    return 0;
}
