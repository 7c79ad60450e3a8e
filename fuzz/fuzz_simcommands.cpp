// Arbitrary bytes from the panel, in arbitrary pieces, through the simulator's line reader and command
// parser; every setting that passes is applied, and the unit's replies must keep their fixed layout whatever
// was set.
#include "fuzz/pieces.h"

#include "sim/command.h"
#include "sim/linereader.h"
#include "sim/plant.h"
#include "sim/replies.h"
#include "sim/unitsettings.h"

#include <cstdio>
#include <cstdlib>

using namespace Sim;

namespace
{

[[noreturn]] void fail(const char *what, const QByteArray &detail)
{
    // Percent-encoding keeps zero bytes, 0xff and line ends visible on one line of output; space,
    // comma, dot and question mark stay readable.
    std::fprintf(stderr, "fuzz_simcommands: %s: %s\n", what, detail.toPercentEncoding(" ,.?").constData());
    std::abort();
}

void checkReply(const QByteArray &text, int length)
{
    if (text.size() != length)
        fail("reply out of its fixed layout", text);
    // 0x00 starts a frame and 0xff ends one, so either inside a text would put a frame boundary in
    // the middle of the reply.
    if (text.contains('\0') || text.contains('\xff'))
        fail("frame byte inside a reply", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The samples serve for their widths alone. sizeof counts the closing zero, hence the - 1: the
    // Meas sample gives 23 - 1 = 22 characters.
    static const int statusLength =
        int(sizeof("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512") - 1);
    static const int measLength = int(sizeof("Meas, 0, 245, 067, 090") - 1);

    // New for each input, so a failure depends on that input alone; within it, settings and plant
    // state build up from line to line.
    LineReader reader;
    UnitSettings settings;
    Plant plant(1);
    for (const QByteArray &piece : splitIntoPieces(data, size)) {
        for (const LineReader::Line &line : reader.feed(piece)) {
            if (line.text.size() > LineReader::maxLength || line.text.contains('\n'))
                fail("line reader passed on an overlong or unsplit line", line.text);
            const Command command = parseCommand(line.text);
            applySetting(command, settings);
            plant.step(settings);
            checkReply(Replies::statusText(settings), statusLength);
            checkReply(Replies::measText(plant.statusByte(), plant.opticalHundredths(), plant.rfPercent(),
                                         plant.phaseDegrees()),
                       measLength);
        }
        // Checked after each piece, not just at the end, so growth shows at the piece that caused
        // it.
        if (reader.pendingSize() > LineReader::maxLength + 2)
            fail("line reader holds more than one line", QByteArray::number(reader.pendingSize()));
    }
    return 0;
}
