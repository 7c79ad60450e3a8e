#pragma once

#include "protocol/replies.h"

#include <QByteArray>

// Sorting the lines a program sends towards the unit: a query that the unit answers with one frame, a setting
// command that it applies without an answer, or a line it would not know.
namespace Lumatrol
{

enum class LineKind { Query, Setting, Unknown };

struct CommandLine {
    LineKind kind = LineKind::Unknown;
    ReplyKind answer = ReplyKind::Other; // for a query, the kind of frame that answers it
    QByteArray text;                     // the line without its line end
};

// Takes one line as a client sends it, with or without its LF or CR LF line end. A setting command is known
// only in the shape the command texts give it: its keyword, one blank, and an argument of the right form
// (unsigned decimal digits; digits with an optional fraction for the frequency; the one letter or digit of
// the loop and beam switches). Letter case counts.
CommandLine classifyCommandLine(const QByteArray &line);

} // namespace Lumatrol
