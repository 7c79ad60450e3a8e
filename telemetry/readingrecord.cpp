#include "app/mainwindow.h"
#include "protocol/replies.h"
#include "recording/filerecorder.h"
#include "recording/recorder.h"

#include <cstdio>

namespace
{
// Set while the record file refuses writes, so a full disk is reported once, not ten times a second.
bool recordFileFailing = false;
} // namespace

// A reading the window has shown, kept in the --record file. The file failing never stops the window.
void MainWindow::recordReading(const Lumatrol::MeasReply &readings)
{
    const Recording::Recorder::Outcome outcome = readingRecorder->record(readings);
    if (outcome == Recording::Recorder::Outcome::FileFailed && !recordFileFailing) {
        std::fprintf(stderr, "lumatrol-driver: cannot record to %s; the window goes on\n",
                     qPrintable(readingRecorder->file()->errorString()));
        std::fflush(stderr);
    }
    if (outcome != Recording::Recorder::Outcome::Incomplete)
        recordFileFailing = outcome == Recording::Recorder::Outcome::FileFailed;
}
