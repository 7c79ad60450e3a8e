#include "sim/stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Sim
{

int StopSignals::pipeEnds[2] = {-1, -1};

StopSignals::StopSignals(QObject *parent) : QObject(parent) {}

bool StopSignals::install(QString *error)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::deliver);

    struct sigaction action = {};
    action.sa_handler = &StopSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);
    // A client that vanishes mid-write must not kill the unit.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Only async-signal-safe calls here: hand the signal number to the event loop.
void StopSignals::handle(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void StopSignals::deliver()
{
    // Takes one byte per activation; while more wait, the notifier fires again.
    unsigned char byte = 0;
    if (::read(pipeEnds[0], &byte, 1) != 1)
        return;
    if (byte == SIGUSR1 || byte == SIGUSR2)
        emit lockRequested(byte == SIGUSR1);
    else
        emit stopRequested(byte);
}

} // namespace Sim
