#pragma once

#include "setpoints/snapshot.h"

#include <QString>

namespace Ctl
{
// A snapshot file read whole and checked before anything is sent; the exit status and message when it is
// refused (restore and diff share it).
struct LoadedSnapshot {
    SetPoints::Snapshot snapshot;
    int exitCode = 0;
    QString problem;
};
LoadedSnapshot loadSnapshot(const QString &command, const QString &path);

} // namespace Ctl
