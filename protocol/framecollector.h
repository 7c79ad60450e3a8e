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
        const char *next = bytes.constData();
        const char *const end = next + bytes.size();
        while (next != end) {
            // The bytes up to the next start or end byte are collected in one go.
            const char *run = next;
            while (next != end && *next != '\0' && *next != '\xff')
                ++next;
            collect(run, int(next - run));
            if (next == end)
                break;
            if (*next == '\0') {
                collected.clear();
            } else {
                collected.append('\xff');
                onFrame(collected);
            }
            ++next;
        }
    }

    // The bytes collected so far: the frame being collected, behind what the last frame's reader left.
    QByteArray &buffer() { return collected; }
    const QByteArray &buffer() const { return collected; }
    void clear() { collected.clear(); }

private:
    // Appends a run of text bytes. Whenever the buffer would pass its bound it is emptied, so after the run
    // it holds what came after the last such point.
    void collect(const char *run, int length)
    {
        const int total = collected.size() + length;
        if (total <= maxCollectedBytes) {
            collected.append(run, length);
            return;
        }
        const int kept = total % (maxCollectedBytes + 1);
        collected = QByteArray(run + length - kept, kept);
    }

    QByteArray collected;
};

} // namespace Lumatrol
