#pragma once

#include "ctl/commandrun.h"
#include "ctl/options.h"
#include "setpoints/snapshot.h"

namespace Ctl
{

// snapshot FILE: the unit's identity and settings into a snapshot file, written whole or not at all.
class SnapshotCommand : public CommandRun
{
    Q_OBJECT

public:
    SnapshotCommand(const SnapshotOptions &options, UnitSession *session, QObject *parent = nullptr);
    void start() override;

private:
    void write(const QByteArray &statusFrame);

    SnapshotOptions options;
    QString unit;
    bool identified = false;
};

// What restore and diff share: the file is read and checked before the unit is reached, then the unit's
// settings are asked for; every Status reply goes to statusArrived().
class SnapshotFileRun : public CommandRun
{
    Q_OBJECT

public:
    void start() override;

protected:
    SnapshotFileRun(const QString &command, const SnapshotOptions &options, UnitSession *session,
                    QObject *parent);
    virtual void statusArrived(const QByteArray &statusFrame) = 0;

    const QString command;
    const SnapshotOptions options;
    SetPoints::Snapshot snapshot;
};

// restore FILE [--verify]: the lines that bring the unit to the file's settings, in the order of
// SetPoints::restorePlan, each printed as it goes; with --verify the settings are read back after.
class RestoreCommand : public SnapshotFileRun
{
    Q_OBJECT

public:
    RestoreCommand(const SnapshotOptions &options, UnitSession *session, QObject *parent = nullptr);
    void start() override;

private:
    void statusArrived(const QByteArray &statusFrame) override;

    bool sent = false;
};

// diff FILE [--tolerance SETTING=VALUE ...]: one line per setting where the unit differs from the file.
class DiffCommand : public SnapshotFileRun
{
    Q_OBJECT

public:
    DiffCommand(const SnapshotOptions &options, UnitSession *session, QObject *parent = nullptr);

private:
    void statusArrived(const QByteArray &statusFrame) override;
};

} // namespace Ctl
