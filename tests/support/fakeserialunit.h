#pragma once

#include "panel/link/serialportlist.h"
#include "tests/support/frames.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A unit on a pseudo-terminal. Its side answers from its own thread, because port discovery blocks the GUI
// thread while it probes. It records every line it receives (with CR LF) and answers each line for which a
// reply is set; by default "?" gets the identity frame.
class FakeSerialUnit
{
public:
    FakeSerialUnit();
    ~FakeSerialUnit();
    FakeSerialUnit(const FakeSerialUnit &) = delete;
    FakeSerialUnit &operator=(const FakeSerialUnit &) = delete;

    bool isReady() const { return master >= 0; }
    // The path the panel opens: /dev/pts/N, or the link made by linkAt().
    QString portName() const { return linkPath.isEmpty() ? slavePath : linkPath; }
    // Makes the unit reachable under `path` as well, until closeMaster(). A device path that goes away with
    // the unit: /dev/pts/N may be handed to another program's pseudo-terminal as soon as the unit is gone.
    bool linkAt(const QString &path);
    // The unit as the system's port list would describe it.
    Panel::SerialPortEntry entry(const QString &description = QStringLiteral("USB Serial Device"),
                                 quint16 productIdentifier = 0, const QString &driver = QString()) const;

    // Answers the line `command` (without CR LF) with `bytes`, at most `times` times (-1: always).
    void setReply(const QByteArray &command, const QByteArray &bytes, int times = -1);
    // Answers nothing at all.
    void silence();
    // Sends every received line back before answering it, as a terminal with echo would.
    void setEcho(bool on) { echo = on; }
    // Answers as a slow unit: in pieces of `pieceBytes` (0: whole), each after a pause of `pauseMs`.
    void setPace(int pieceBytes, int pauseMs)
    {
        paceBytes = pieceBytes;
        paceMs = pauseMs;
    }

    void send(const QByteArray &bytes);
    // Closes the unit's side for good, as when the device is unplugged.
    void closeMaster();

    QList<QByteArray> lines() const;
    int count(const QByteArray &line) const { return lines().count(line); }
    void clearReceived();

    static QByteArray identityFrame() { return frame(Example::identity); }

private:
    struct Reply {
        QByteArray bytes;
        int timesLeft;
    };

    void serve();
    void answer(const QByteArray &line);
    void writeAll(const QByteArray &bytes);
    void writePaced(const QByteArray &bytes);

    int master = -1;
    // Held open so that the master never reads as hung up while the panel has the port closed.
    int ownSlave = -1;
    QString slavePath;
    QString linkPath;
    std::thread unitSide;
    std::atomic_bool stopping{false};
    std::atomic_bool echo{false};
    std::atomic_int paceBytes{0};
    std::atomic_int paceMs{0};

    mutable std::mutex guard;
    QByteArray pending;
    QList<QByteArray> receivedLines;
    QHash<QByteArray, Reply> replies;
};

// Offers exactly these ports to port discovery, in this order.
void offerSerialPorts(const QList<Panel::SerialPortEntry> &ports);
