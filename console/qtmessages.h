#pragma once

namespace Console
{
// Keeps Qt's own debug output and warnings ("QIODevice::seek: ...") out of a program's standard error and
// log, where they would stand as lines in no format of the program's. Everything the program has to say it
// says in its own words; a fatal Qt error still ends it, with one line naming the program.
void keepQtMessagesOut();

} // namespace Console
