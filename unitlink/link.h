#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace UnitLink
{

// Why an attempt to open a link failed, for programs that answer each cause in their own words.
enum class Failure {
    Refused,          // nothing listens at the address
    HostNotFound,     // the name does not resolve
    TimedOut,         // no connection within the connect time-out
    DeviceMissing,    // no such serial device
    PermissionDenied, // the user may not open the device
    Busy,             // another program holds the device
    Other,
};

// One link to a unit: bytes in, bytes out, and the link's coming and going. It knows nothing of frames or
// commands, and keeps no policy of its own: whoever holds it decides when to open it again, what to send and
// how long to wait for an answer.
//
// open() ends in up() or in openFailed(); a serial link reports before open() returns, a TCP link later. An
// up link ends in down(): with the reason when it was lost, with an empty reason when it was closed. Bytes
// from the unit arrive through received() in slices of at most readChunkBytes, and the next slice waits for
// the event loop, so a unit that floods the link never starves the program holding it.
class Link : public QObject
{
    Q_OBJECT

public:
    enum class State { Closed, Opening, Up, Closing };

    static constexpr qint64 defaultReadChunkBytes = 64 * 1024;

    // The unit's address or device path, as messages name it.
    virtual QString name() const = 0;

    virtual void open() = 0;
    // Ends the link once what was written has left, or after graceMs at the latest; down() follows with an
    // empty reason. An attempt that is still opening is given up without a signal.
    virtual void close(int graceMs = 1000) = 0;
    // Ends the link at once, dropping what was not sent yet; down() with an empty reason if it was up.
    virtual void abort() = 0;

    State state() const { return currentState; }
    bool isUp() const { return currentState == State::Up; }
    // From up() until down(): up, or closing while what was written leaves (its bytes still arrive then).
    bool isConnected() const { return currentState == State::Up || currentState == State::Closing; }

    // Hands bytes to the link; nothing is written while it is not up.
    void write(const QByteArray &bytes);
    // Bytes handed to the link and not yet passed on to the system.
    virtual qint64 unsentBytes() const = 0;
    // Blocks until what was written has left, for at most ms; false when some is still waiting.
    virtual bool waitForWritten(int ms) = 0;
    // Blocks until bytes arrive (received() is emitted before it returns), for at most ms; false when none
    // came. For a caller that must answer within one call, as the panel's port discovery does.
    virtual bool waitForReceived(int ms) = 0;

    void setReadChunkBytes(qint64 bytes) { readChunk = bytes; }
    qint64 readChunkBytes() const { return readChunk; }

signals:
    void up();
    void openFailed(UnitLink::Failure failure, const QString &reason);
    void down(const QString &reason);
    void received(const QByteArray &bytes);
    // Everything handed to the link has been passed on to the system.
    void allWritten();

protected:
    explicit Link(QObject *parent = nullptr) : QObject(parent) {}

    virtual void writeBytes(const QByteArray &bytes) = 0;

    // For the implementations: each moves the state and emits what goes with it.
    void setState(State state) { currentState = state; }
    void reportUp();
    void reportOpenFailed(Failure failure, const QString &reason);
    void reportDown(const QString &reason);
    // Emits the bytes as received, unless the link has been closed meanwhile.
    void reportReceived(const QByteArray &bytes);
    void reportWritten(qint64 stillUnsent);

private:
    State currentState = State::Closed;
    qint64 readChunk = defaultReadChunkBytes;
};

} // namespace UnitLink
