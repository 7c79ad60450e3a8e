/*
 * Delivers SIGINT and SIGTERM as Qt signals. block() must come first, then watch() opens the
 * descriptor, and readSignal() emits received() for each signal read.
 */
#include "hub/terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void TerminationSignals::block()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool TerminationSignals::watch(QString *error)
{
    const sigset_t set = terminationSet();
    // A signalfd yields only blocked signals; one that came after block() but before this call is
    // still pending and gets read.
    descriptor = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0) {
        *error = QStringLiteral("signalfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    return true;
}

void TerminationSignals::readSignal()
{
    signalfd_siginfo info{};
    // Reads until nothing is left; SFD_NONBLOCK makes that last read fail instead of stalling the
    // event loop.
    while (::read(descriptor, &info, sizeof info) == ssize_t(sizeof info))
        emit received(int(info.ssi_signo));
}
