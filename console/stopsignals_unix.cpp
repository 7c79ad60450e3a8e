#include "console/stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace Console
{

namespace
{

int signalSockets[2] = {-1, -1};
const int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int number)
{
    const int savedErrno = errno; // the interrupted code may be about to read it
    const char byte = char(number);
    // Nothing else is safe in a signal handler; a full socket only loses a repeated signal.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

void survivingFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        return;
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(signalSockets[1], &byte, 1) == 1) {
            if (byte == SIGHUP)
                emit hangUp(SIGHUP);
            else
                emit stopRequested(int(byte));
        }
    });
    watching = true;

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a system call that waits (a write to a pipe nobody reads) returns with EINTR, so the
    // program gets back to its event loop and acts on the signal. Qt tries its own calls again.
    action.sa_flags = 0;
    for (const int number : handledSignals)
        sigaction(number, &action, nullptr);
}

StopSignals::~StopSignals()
{
    for (const int number : handledSignals)
        signal(number, SIG_DFL);
    delete notifier;
    notifier = nullptr;
    for (int &fd : signalSockets) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace Console
