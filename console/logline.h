#pragma once

#include <QString>

namespace Console
{

// One line of a daemon's log on stderr, "<UTC time with ms> <event>", flushed at once so that a service
// manager's journal or a test sees it as it happens. Safe from any thread: each line is one write.
void writeLogLine(const QString &event);

} // namespace Console
