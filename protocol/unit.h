#pragma once

#include <QtGlobal>

// Fixed facts about the unit that every program talking to it shares.
namespace Lumatrol
{

constexpr quint16 unitTcpPort = 2101;
// What the unit puts into its answer to "?"; port discovery lists a port only when it finds this.
constexpr char unitIdentity[] = "LUMA100";
// The unit answers Meas with a fresh reading at this pace; the panel polls it this often.
constexpr int pollIntervalMs = 100;
// Why a unit reached over TCP may take the connection and then say nothing.
constexpr char oneTcpClientHint[] =
    "it may serve one TCP client at a time: is the panel or another client connected?";

} // namespace Lumatrol
