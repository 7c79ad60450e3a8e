#pragma once

#include <QByteArray>
#include <QString>

namespace Console
{
// Writes the bytes to standard output and hands them to the system at once. False, with the system's reason
// (a full disk, a reader that has gone), when they could not all be written: output that never arrived is a
// failure like any other.
bool writeStandardOutput(const QByteArray &bytes, QString *reason);

// A program's help or version: written to standard output, or else said in one line on stderr,
// "PROGRAM: cannot write to standard output: REASON", and false.
bool printText(const char *program, const QByteArray &text);

} // namespace Console
