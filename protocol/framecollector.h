#pragma once

#include <QByteArray>

namespace Lumatrol
{

// Collects the unit's reply frames from link bytes: a 0x00 start byte empties what was collected, a 0xFF end
// byte completes a frame (and stays in it as its last byte), every other byte is collected.
//
// Each completed frame is handed to the caller while it sits in the collector's buffer. The caller may take
// bytes off its front, as the panel's decodings do field by field; whatever it leaves stays in front of the
// next frame's bytes unless a start byte comes first. A caller that wants every frame on its own clears it.
class FrameCollector
{
public:
    // Far longer than any reply. A unit that streams bytes without ever sending a start byte would otherwise
    // grow the buffer without end.
    static constexpr int maxCollectedBytes = 4096;

    // Takes the bytes in order and calls onFrame(buffer) once for every end byte among them, before the next
    // byte is taken.
    template <typename OnFrame> void feed(const QByteArray &bytes, OnFrame &&onFrame)
    {
        for (const char byte : bytes) {
            if (byte == '\0') {
                collected.clear();
                continue;
            }
            collected.append(byte);
            if (byte == '\xff')
                onFrame(collected);
            else if (collected.size() > maxCollectedBytes)
                collected.clear();
        }
    }

    // The bytes collected so far: the frame being collected, behind what the last frame's reader left.
    QByteArray &buffer() { return collected; }
    const QByteArray &buffer() const { return collected; }
    void clear() { collected.clear(); }

private:
    QByteArray collected;
};

} // namespace Lumatrol
