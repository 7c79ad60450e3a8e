#include "ctl/snapshotfile.h"

#include "ctl/exitcodes.h"

#include <QFile>

namespace Ctl
{

LoadedSnapshot loadSnapshot(const QString &command, const QString &path)
{
    LoadedSnapshot loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.exitCode = ExitCode::badFile;
        loaded.problem = QStringLiteral("%1: cannot read %2: %3").arg(command, path, file.errorString());
        return loaded;
    }
    // One byte beyond the limit is enough to tell a file that is too large.
    const SetPoints::SnapshotFile read =
        SetPoints::readSnapshot(file.read(SetPoints::snapshotFileLimitBytes + 1));
    if (!read.snapshot) {
        loaded.exitCode = read.outOfRange ? ExitCode::outOfRange : ExitCode::badFile;
        loaded.problem = QStringLiteral("%1: %2: %3; nothing sent").arg(command, path, read.problem);
        return loaded;
    }
    loaded.snapshot = *read.snapshot;
    return loaded;
}

} // namespace Ctl
