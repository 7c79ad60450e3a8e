#pragma once

#include <QString>

namespace Console
{

// A whole number given on a command line (a time in ms, a count): decimal digits only, at least minimum.
// False, with *value left as it was, for anything else. The simulator keeps a copy of its own: it shares no
// code.
bool parseCount(const QString &text, int minimum, int *value);

} // namespace Console
