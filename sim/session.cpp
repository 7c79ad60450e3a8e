/*
 * Turns one client's bytes into commands and answers them through an outbox, bending the replies
 * as the fault plan asks. The device's signals drive it: new bytes or written replies lead to
 * reading, and what a line calls for is posted in the order it should go out. Unwritten replies
 * are counted before each read, and once the closing flag is set no further line is handled.
 */
#include "sim/session.h"

#include "sim/command.h"
#include "sim/outbox.h"
#include "sim/replies.h"
#include "sim/simlog.h"
#include "sim/unit.h"

namespace Sim
{

namespace
{
// Never 0x00 or 0xFF, and none of the reply keywords.
const QByteArray garbageBytes = QByteArrayLiteral("\x01#\x7F\xFE");
constexpr int floodBatchBytes = 16 * 1024;
// Replies waiting for the client beyond this stop the reading of its commands until it catches up.
constexpr qint64 maxUnsentBytes = 16 * 1024;
// Commands are taken in slices, so the replies to one slice can pass the limit by little.
constexpr qint64 readSliceBytes = 512;

// Frame k of a flood carries k in its three readouts, so the last one is recognisable.
QByteArray floodText(int k)
{
    // k = 1234567 gives the readouts 001, 234 and 567; the numbers repeat after 1000000000 frames.
    return Replies::measText('0', k / 1000000 % 1000, k / 1000 % 1000, k % 1000);
}
} // namespace

Session::Session(QIODevice *device, const QString &channel, Unit *unit, const Faults &faults, SimLog *log,
                 QObject *parent)
    : QObject(parent), device(device), channel(channel), unit(unit), faults(faults), log(log),
      outbox(new Outbox(device, faults.delayMs, faults.splitBytes, this))
{
    connect(device, &QIODevice::readyRead, this, &Session::readCommands);
    // Written replies make room: the commands that waited for it are read.
    connect(device, &QIODevice::bytesWritten, this, &Session::readCommands);
    // Bytes that arrived before the connections above were made may raise no further signal, so
    // they are read now.
    readCommands();
}

void Session::readCommands()
{
    while (!closing && unsentBytes() < maxUnsentBytes) {
        const QByteArray bytes = device->read(readSliceBytes);
        if (bytes.isEmpty())
            return;
        for (const LineReader::Line &line : reader.feed(bytes)) {
            // The line just handled may have set the flag; the rest of the slice is then dropped
            // unanswered.
            if (closing)
                return;
            if (line.tooLong)
                log->write(channel,
                           QStringLiteral("RX line longer than %1 bytes dropped").arg(LineReader::maxLength));
            else
                handleLine(line.text);
        }
    }
}

qint64 Session::unsentBytes() const
{
    // Counts bytes the device has taken but not written and those still queued in the outbox, so
    // held-back replies weigh in too.
    return device->bytesToWrite() + outbox->queuedBytes();
}

// Blank lines are logged but not counted; invalid ones do count towards dropAfter. The text stream
// and the echo are posted ahead of the command's own reply.
void Session::handleLine(const QByteArray &line)
{
    log->write(channel, QStringLiteral("RX ") + SimLog::printable(line));
    if (line.isEmpty())
        return;
    ++commandCount;
    if (faults.textStreamMiB > 0 && commandCount == 1)
        sendTextStream();

    if (faults.echo) {
        const QByteArray echo = line + "\r\n";
        outbox->post(echo,
                     [this, echo] { log->write(channel, QStringLiteral("TX ") + SimLog::printable(echo)); });
    }

    const Command command = parseCommand(line);
    switch (command.kind) {
    case Command::Invalid:
        log->write(channel, QStringLiteral("ignored %1 (%2)").arg(SimLog::printable(line), command.problem));
        break;
    case Command::Identify:
        if (faults.ignoreIdentity)
            log->write(channel, QStringLiteral("identity query left unanswered"));
        else
            sendFrame(Replies::identityText());
        break;
    case Command::QueryStatus:
        sendFrame(unit->statusText());
        break;
    case Command::QueryMeas:
        if (faults.flood > 0 && !flooded) {
            flooded = true;
            sendFlood();
        } else {
            sendFrame(faults.numberReadings ? floodText(++readingsSent) : unit->measText());
        }
        break;
    case Command::Setting:
        unit->apply(command);
        break;
    }

    // With dropAfter at 3 the third command is still answered: the drop is posted behind that
    // answer, while the flag stops the reading at once.
    if (faults.dropAfter > 0 && commandCount >= faults.dropAfter) {
        closing = true;
        outbox->postAction([this] {
            log->write(channel,
                       QStringLiteral("dropping the connection after %1 commands").arg(commandCount));
            emit dropRequested();
        });
    }
}

void Session::sendFrame(const QByteArray &text)
{
    QByteArray frame = Replies::framed(text);
    if (faults.garbage)
        frame.prepend(garbageBytes);
    // Doubles the frame together with its garbage prefix, both copies in one post; the log shows
    // the bare text once.
    if (faults.coalesce)
        frame += frame;
    outbox->post(frame,
                 [this, text] { log->write(channel, QStringLiteral("TX ") + SimLog::printable(text)); });
}

void Session::sendFlood()
{
    const int count = faults.flood;
    // Held by pointer, because copies of the lambda must share one position and its const call
    // operator could not advance a captured int.
    auto next = std::make_shared<int>(1);
    // The size is tested before each append, so a batch ends on a whole frame: 683 frames of 24
    // bytes make 16392. After the last frame the batch is empty.
    auto batches = [count, next] {
        QByteArray batch;
        while (*next <= count && batch.size() < floodBatchBytes)
            batch += Replies::framed(floodText((*next)++));
        return batch;
    };
    outbox->postStream(batches, [this, count] {
        log->write(channel, QStringLiteral("TX %1 Meas frames (flood), last %2")
                                .arg(count)
                                .arg(SimLog::printable(floodText(count))));
    });
}

void Session::sendTextStream()
{
    // Widened first, as 2048 MiB would overflow an int. Only whole 25-byte patterns are sent, so 1
    // MiB becomes 1048600 bytes.
    const qint64 total = qint64(faults.textStreamMiB) * 1024 * 1024;
    auto sent = std::make_shared<qint64>(0);
    auto batches = [total, sent] {
        // Text as a unit might babble it: printable, line ends, start bytes, but never an end byte.
        static const QByteArray pattern = QByteArray("Meas, 0, 245, 067, 090\r\n", 24) + QByteArray(1, '\0');
        QByteArray batch;
        while (*sent < total && batch.size() < floodBatchBytes) {
            batch += pattern;
            *sent += pattern.size();
        }
        return batch;
    };
    outbox->postStream(batches, [this, total] {
        log->write(channel,
                   QStringLiteral("TX %1 MiB of text without an end byte").arg(total / (1024 * 1024)));
    });
}

} // namespace Sim
