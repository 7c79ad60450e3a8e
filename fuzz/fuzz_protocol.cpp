// Arbitrary bytes from the unit, delivered in arbitrary pieces, through the protocol library alone: the frame
// collector, the routing and the decodings, in process and without a window, so that millions of inputs run
// where the end-to-end target runs thousands.
#include "protocol/framecollector.h"
#include "protocol/replies.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_protocol: %s\n", what);
    std::abort();
}

// Routes and decodes one frame as the panel does, and checks what the decodings promise.
void readFrame(QByteArray &frame)
{
    if (!frame.endsWith('\xff'))
        fail("a frame was handed out without its end byte");
    // A copy of the frame's bytes, in a buffer kept for the purpose: the decodings only read the frame.
    static std::string before;
    before.assign(frame.constData(), size_t(frame.size()));
    int restAt = 0;
    switch (Lumatrol::replyKind(frame)) {
    case Lumatrol::ReplyKind::Identity:
        if (Lumatrol::identityText(frame).size() > 16)
            fail("the identity text is longer than the title's slice");
        break;
    case Lumatrol::ReplyKind::Status: {
        const Lumatrol::StatusReply reply = Lumatrol::decodeStatusReply(frame);
        if (uint(reply.fieldsRead) > 12)
            fail("a Status reply read more fields than it has");
        restAt = reply.restAt;
        break;
    }
    case Lumatrol::ReplyKind::Meas: {
        const Lumatrol::MeasReply reply = Lumatrol::decodeMeasReply(frame);
        if (uint(reply.fieldsRead) > 4)
            fail("a Meas reply read more fields than it has");
        restAt = reply.restAt;
        break;
    }
    case Lumatrol::ReplyKind::Other:
        break;
    }
    if (before.compare(0, std::string::npos, frame.constData(), size_t(frame.size())) != 0)
        fail("a decoding changed its frame");
    if (restAt < 0 || restAt > frame.size())
        fail("a decoding's rest lies outside its frame");
    // The panel walks its receive buffer: what a decoding passed goes, the rest waits for the next frame.
    frame.remove(0, restAt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One collector for the run, as the panel has: every input starts with it empty.
    static Lumatrol::FrameCollector collector;
    collector.clear();
    // The pieces as splitIntoPieces() cuts them, read in place rather than copied.
    for (size_t at = 0; at < size;) {
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        const QByteArray piece =
            QByteArray::fromRawData(reinterpret_cast<const char *>(data + at + 1), int(length));
        at += 1 + length;
        collector.feed(piece, readFrame);
        if (collector.buffer().contains('\0'))
            fail("a start byte was collected");
        if (collector.buffer().size() > Lumatrol::FrameCollector::maxCollectedBytes + 1)
            fail("the collected bytes outgrew their bound");
    }
    return 0;
}
