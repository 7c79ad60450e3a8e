#pragma once

#include "protocol/unit.h"

// Fixed facts about the panel, kept in one place.
namespace Panel
{

// Upper bound for a serial command to leave the port before the GUI thread moves on.
constexpr int serialWriteWaitMs = 500;
// Shown in the host field until the operator stores another address. Never contacted by itself.
constexpr char defaultHost[] = "192.168.1.100";

constexpr char settingsOrganization[] = "Veltrance, Inc.";
constexpr char settingsApplication[] = "Lumatrol";
constexpr char hostSettingsKey[] = "SaveIPAddress";
// Whether a lost link is brought back by itself; on unless the operator turned it off.
constexpr char reconnectSettingsKey[] = "Reconnect";

} // namespace Panel
