#pragma once

#include <QString>

namespace Recording
{

// A record file opened for appending, as each system opens one: a file descriptor that QFile takes over,
// whether it is a FIFO (POSIX only: written without blocking, its reader's pace never the program's), and
// how many bytes a regular file already holds.
struct RecordTarget {
    int fd = -1;
    bool fifo = false;
    qint64 existingBytes = 0;
    QString problem; // why it could not be opened, when fd is -1
};

RecordTarget openRecordTarget(const QString &path);

} // namespace Recording
