#pragma once

#include <QString>

namespace Lumatrol
{
struct StatusReply;
}

namespace Alarms
{

// The set points the unit holds, as far as a program can tell: from its Status replies, and from the setting
// commands the program passes on to it (the unit takes a setting as it arrives, not with its next Status).
class SetPointTracker
{
public:
    bool known() const { return isKnown; }
    bool closedLoop() const { return closed; }
    double opticalV() const { return optical; }
    // The RF level in closed loop, the RF gain in open loop.
    double rfPct() const { return rf; }

    // Each returns true when the set points changed. A Status reply cut short before its RF fields tells
    // nothing; a setting before the first Status reply counts once one has come.
    bool statusReply(const Lumatrol::StatusReply &reply);
    bool settingSent(const QString &command);

private:
    bool isKnown = false;
    bool closed = true;
    double optical = 0;
    double rf = 0;
};

} // namespace Alarms
