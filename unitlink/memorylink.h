#pragma once

#include "unitlink/link.h"

#include <optional>
#include <utility>

namespace UnitLink
{

// A link to a unit that lives in the same program: what the holder writes is kept for the test to read, and
// the test plays the unit by delivering bytes and losing the link. It comes up at once when opened, unless
// told to fail.
class MemoryLink : public Link
{
    Q_OBJECT

public:
    explicit MemoryLink(const QString &name = QStringLiteral("memory"), QObject *parent = nullptr)
        : Link(parent), linkName(name)
    {
    }

    QString name() const override { return linkName; }
    void open() override;
    void close(int graceMs = 1000) override;
    void abort() override;
    qint64 unsentBytes() const override { return unsent; }
    bool waitForWritten(int) override { return unsent == 0; }
    bool waitForReceived(int) override { return false; }

    // The unit's side.
    void failNextOpen(Failure failure, const QString &reason) { nextOpenFails = {failure, reason}; }
    // The bytes reach the holder as one delivery, as a socket's read would hand them over.
    void deliver(const QByteArray &bytes) { reportReceived(bytes); }
    void lose(const QString &reason);
    // A unit that stops reading leaves bytes unsent.
    void setUnsentBytes(qint64 bytes) { unsent = bytes; }
    const QByteArray &written() const { return writtenBytes; }
    QByteArray takeWritten() { return std::exchange(writtenBytes, QByteArray()); }
    int opens() const { return openCount; }

protected:
    void writeBytes(const QByteArray &bytes) override
    {
        writtenBytes += bytes;
        reportWritten(unsent);
    }

private:
    QString linkName;
    QByteArray writtenBytes;
    qint64 unsent = 0;
    int openCount = 0;
    std::optional<std::pair<Failure, QString>> nextOpenFails;
};

} // namespace UnitLink
