#pragma once

namespace UnitLink
{

// Waits between attempts to reach the unit: 0.5 s, doubling after every failed attempt up to 10 s, and back
// to 0.5 s once the unit has answered.
class ReconnectBackoff
{
public:
    static constexpr int firstDelayMs = 500;
    static constexpr int longestDelayMs = 10000;

    // The wait before the next attempt; each call doubles the one after it.
    int nextDelayMs()
    {
        const int delay = upcoming;
        upcoming = upcoming >= longestDelayMs / 2 ? longestDelayMs : upcoming * 2;
        return delay;
    }

    void reset() { upcoming = firstDelayMs; }

private:
    int upcoming = firstDelayMs;
};

} // namespace UnitLink
