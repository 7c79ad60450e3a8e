#pragma once

#include <QtGlobal>

// Fixed facts about the unit and the panel's timing, kept in one place.
namespace Lumatrol
{

constexpr quint16 unitTcpPort = 2101;
constexpr int pollIntervalMs = 100;
// Upper bound for a serial command to leave the port before the GUI thread moves on.
constexpr int serialWriteWaitMs = 500;
// What the unit puts into its answer to "?"; port discovery lists a port only when it finds this.
constexpr char unitIdentity[] = "LUMA100";
// Shown in the host field until the operator stores another address. Never contacted by itself.
constexpr char defaultHost[] = "192.168.1.100";

constexpr char settingsOrganization[] = "Veltrance, Inc.";
constexpr char settingsApplication[] = "Lumatrol";
constexpr char hostSettingsKey[] = "SaveIPAddress";

} // namespace Lumatrol
