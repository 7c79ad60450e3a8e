#include "console/stopsignals.h"

#include <QMetaObject>

#include <atomic>
#include <csignal>

#include <windows.h>

namespace Console
{

namespace
{

// The watcher that hears the console's events; Windows calls the handler on a thread of its own.
std::atomic<StopSignals *> watcher{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Ctrl+C and Ctrl+Break stand for SIGINT; closing the console, logging off and shutting down for SIGTERM.
    // Windows has no SIGHUP: log files are reopened by restarting the program.
    const int number = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    StopSignals *target = watcher.load();
    if (!target)
        return FALSE;
    QMetaObject::invokeMethod(
        target, [target, number] { emit target->stopRequested(number); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

// Windows sends no signal at a size limit: the write fails.
void survivingFileSizeLimit() {}

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        return;
    watcher = this;
    watching = true;
}

StopSignals::~StopSignals()
{
    if (watching)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    watcher = nullptr;
}

} // namespace Console
