/*
 * Cuts incoming chunks into lines at LF and keeps an unfinished line in pending for the next feed.
 * A line that outgrows the capacity is reported at once, and discarding then swallows the rest of
 * it.
 */
#include "sim/linereader.h"

#include <algorithm>

namespace Sim
{

QVector<LineReader::Line> LineReader::feed(const QByteArray &bytes)
{
    // Room for the text, its CR and one byte that shows it is too long.
    constexpr int capacity = maxLength + 2;

    QVector<Line> lines;
    int from = 0;
    while (from < bytes.size()) {
        const int lf = bytes.indexOf('\n', from);
        const int end = lf < 0 ? bytes.size() : lf;
        if (!discarding) {
            pending.append(bytes.constData() + from, std::min(end - from, capacity - pending.size()));
            if (pending.size() > maxLength + 1) {
                pending.clear();
                discarding = true;
                lines.append({QByteArray(), true});
            }
        }
        if (lf < 0)
            break;
        if (!discarding) {
            if (pending.endsWith('\r'))
                pending.chop(1);
            // 257 bytes can get this far: with a CR at the end 256 remain and pass, without one
            // the line is too long.
            if (pending.size() > maxLength)
                lines.append({QByteArray(), true});
            else
                lines.append({pending, false});
        }
        pending.clear();
        discarding = false;
        from = lf + 1;
    }
    return lines;
}

} // namespace Sim
