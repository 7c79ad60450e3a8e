#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace Lumatrol
{

// Collects the unit's reply frames from link bytes: a 0x00 start byte empties what was collected, a 0xFF end
// byte completes a frame (and stays in it as its last byte), every other byte is collected.
//
// Each completed frame is handed to the caller while it sits in the collector's buffer. The caller may take
// bytes off its front, as the panel's decodings do field by field; whatever it leaves stays in front of the
// next frame's bytes unless a start byte comes first. A caller that wants every frame on its own clears it.
//
// The buffer never holds more than maxCollectedBytes, end bytes included. Bytes that would take it further
// (line noise, a wrong baud rate, a unit that never sends a start byte) cannot belong to a reply: they and
// everything after them are dropped up to the next start byte. So every byte costs at most one search of a
// bounded buffer, however long the burst.
class FrameCollector
{
public:
    // Far longer than any reply.
    static constexpr int maxCollectedBytes = 4096;

    // Every start byte empties the buffer; its room is kept, so collecting frames allocates nothing.
    FrameCollector() { collected.reserve(maxCollectedBytes); }

    // Takes the bytes in order and calls onFrame(buffer) once for every end byte among them, before the next
    // byte is taken.
    template <typename OnFrame> void feed(const QByteArray &bytes, OnFrame &&onFrame)
    {
        const char *next = bytes.constData();
        const char *const end = next + bytes.size();
        // The next start and end byte, found with memchr and kept until passed: the text between them is
        // collected in one go.
        const char *start = find(next, end, '\0');
        const char *stop = find(next, end, '\xff');
        while (next != end) {
            const char *marker = std::min(start, stop);
            collect(next, int(marker - next));
            if (marker == end)
                break;
            if (marker == start) {
                clear();
                started = true;
                ++startBytes;
                start = find(marker + 1, end, '\0');
            } else {
                collect(marker, 1);
                started = false;
                if (!overlong)
                    onFrame(collected);
                stop = find(marker + 1, end, '\xff');
            }
            next = marker + 1;
        }
    }

    // The bytes collected so far: the frame being collected, behind what the last frame's reader left.
    QByteArray &buffer() { return collected; }
    const QByteArray &buffer() const { return collected; }
    void clear()
    {
        collected.resize(0);
        overlong = false;
        started = false;
    }

    // A start byte has come since the last end byte: the bytes taken so far end inside a frame.
    bool inFrame() const { return started; }
    // Start bytes taken so far, for a reader that must tell whether a frame began after a moment of its own.
    quint64 startBytesTaken() const { return startBytes; }

private:
    static const char *find(const char *from, const char *end, char byte)
    {
        const void *found = std::memchr(from, byte, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    }

    void collect(const char *bytes, int length)
    {
        if (overlong)
            return;
        if (collected.size() + length > maxCollectedBytes) {
            collected.resize(0);
            overlong = true;
            return;
        }
        collected.append(bytes, length);
    }

    QByteArray collected;
    // Set from the byte that would have passed the bound until the next start byte.
    bool overlong = false;
    bool started = false;
    quint64 startBytes = 0;
};

} // namespace Lumatrol
