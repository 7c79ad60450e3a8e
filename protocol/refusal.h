#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The hub's answer to a setting command it did not pass to the unit: a frame the unit never sends,
// 0x00 "Refused " COMMAND ": " REASON 0xFF. Its text holds no "?", "Status" or "Meas", so every program's
// routing passes over it as a reply of no kind unless it waits for one.
namespace Lumatrol
{

struct Refusal {
    QString command; // the setting command as the client sent it, without its line end
    QString reason;
};

// The whole frame, start and end byte included. The command is a setting command as classifyCommandLine
// knows it; the reason plain ASCII without "?".
QByteArray refusalFrame(const QByteArray &command, const QString &reason);

// The refusal a frame (as the collector hands it out, or its text alone) holds, or nothing for any other
// frame.
std::optional<Refusal> refusal(const QByteArray &frame);

} // namespace Lumatrol
