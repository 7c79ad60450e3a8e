#pragma once

#include "ctl/commandrun.h"
#include "ctl/options.h"

namespace Ctl
{
// set NAME VALUE: sends the line the panel sends for the value and waits until the unit has taken it in (its
// answer to a question sent behind it); with --verify, reads the unit's settings back and fails unless they
// show it. A setting lumatrol-hub refuses ends with its reason.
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
