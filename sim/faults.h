#pragma once

#include <QtGlobal>

namespace Sim
{

// Ways the simulated unit can be told to misbehave, all off by default.
struct Faults {
    int splitBytes = 0;    // write every frame in pieces of this many bytes
    bool coalesce = false; // write every reply frame twice in one write
    bool garbage = false;  // a few stray bytes before every frame
    int delayMs = 0;       // hold every reply back this long
    int dropAfter = 0;     // close the connection after this many commands
    bool ignoreIdentity = false;
    bool echo = false;           // echo every command line before its reply
    int flood = 0;               // answer a connection's first "Meas" with this many frames
    bool numberReadings = false; // every Meas reply carries its running number in its readouts
    int textStreamMiB = 0;       // answer a connection's first command with this much text and no end byte
};

} // namespace Sim
