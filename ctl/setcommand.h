#pragma once

#include "ctl/commandrun.h"
#include "ctl/options.h"

namespace Ctl
{
// set NAME VALUE: sends the line the panel sends for the value; with --verify, reads the unit's settings back
// and fails unless they show it.
class SetCommand : public CommandRun
{
    Q_OBJECT

public:
    SetCommand(const SetOptions &options, UnitSession *session, QObject *parent = nullptr);

    void start() override;

private:
    void check(const QByteArray &statusFrame);

    SetOptions options;
};

} // namespace Ctl
