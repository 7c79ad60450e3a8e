#pragma once

#include "panel/app/mainwindow.h"

#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

// A panel for the benchmarks: offscreen, its settings in a temporary directory, no serial ports offered.
namespace Bench
{

// Call first in main(), before the QApplication exists.
void prepareHeadlessEnvironment(QTemporaryDir &config);

std::unique_ptr<MainWindow> makeShownPanel();

// Runs the event loop until done() holds or timeoutMs have passed; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// Types a loopback host into the panel and clicks Connect; true once the link is up.
bool connectPanel(MainWindow *window, const QString &loopbackHost);

// The text a readout label of the panel shows.
QString labelText(MainWindow *window, const char *objectName);

} // namespace Bench
