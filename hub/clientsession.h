#pragma once

#include "hub/hublog.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

namespace Hub
{
class ClientStream;

// One client of the hub: reads its command lines and writes the answers to its queries in the order it asked
// them, whichever order the answers become known in.
//
// Everything a client can make the hub hold is bounded: a line longer than maxLineBytes, a line left
// unfinished for partialLineTimeoutMs, or more than maxUnsentBytes of answers it does not read end the
// client's connection (the client goes, the hub and the other clients carry on). While maxOutstanding of its
// queries wait for answers the hub reads no further lines from it, so a client that sends faster than the
// unit answers is slowed down, not dropped. Keep-alive probes find a client that vanished without closing.
class ClientSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxLineBytes = 256; // line end included
    static constexpr qint64 maxUnsentBytes = 64 * 1024;
    static constexpr int maxOutstanding = 32;
    static constexpr int partialLineTimeoutMs = 5000;

    // Takes the connection over.
    ClientSession(ClientStream *stream, bool mayControl, QObject *parent = nullptr);

    // "127.0.0.1:54321"; an IPv4 client on an IPv6 socket shows its IPv4 address.
    QString address() const { return peerText; }
    QHostAddress hostAddress() const { return peer; }
    bool mayControl() const { return controls; }
    // When the client last sent a whole line (or connected), as a number that grows with every such event
    // of any client: the client with the smallest has been quiet for longest.
    quint64 lastActivity() const { return activity; }

    // Reserves the client's next place in its order of answers.
    quint64 expectAnswer();
    // Fills a reserved place with the bytes of a reply frame.
    void answer(quint64 place, const QByteArray &frame);
    // Gives a place up: the client gets nothing for that query, as from a silent unit.
    void forgo(quint64 place);
    int outstanding() const { return int(places.size()); }

    // The number of the last Meas reading this client was given (ReplyCache::measReading), so it is never
    // given the same one twice.
    quint64 lastReading() const { return lastMeasReading; }
    void setLastReading(quint64 number) { lastMeasReading = number; }

    // A frame the client did not ask for, behind the answers it is due first.
    void tell(const QByteArray &frame) { answer(expectAnswer(), frame); }

    // The client has asked for "Status": it reads Status frames, so settings changed elsewhere may be
    // announced to it. One that never asked (a logger of readings, say) gets only the answers it asks for.
    bool readsSettings() const { return askedForSettings; }
    void setReadsSettings() { askedForSettings = true; }
    // QueryScheduler::settingsQueuedCount() after this client's last setting command went into the queue.
    quint64 lastSetting() const { return lastSettingNumber; }
    void setLastSetting(quint64 number) { lastSettingNumber = number; }

    // Starts reading; lines already waiting are read at once.
    void start();
    // Ends the client's connection; finished() says why.
    void dismiss(const QString &reason) { drop(reason); }

signals:
    void lineReceived(ClientSession *client, const QByteArray &line);
    // The client has left (reason empty) or was dropped (reason says why). The session deletes itself.
    void finished(ClientSession *client, const QString &reason);

private:
    struct Place {
        quint64 number;
        QByteArray frame;
        bool filled;
    };

    void readLines();
    void sendFilledAnswers();
    void drop(const QString &reason);
    void socketClosed();

    ClientStream *stream;
    QHostAddress peer;
    QString peerText;
    bool controls;
    bool ending = false;
    bool readingPaused = false;
    quint64 activity;
    QTimer partialLine;
    quint64 nextPlace = 0;
    quint64 lastMeasReading = 0;
    bool askedForSettings = false;
    quint64 lastSettingNumber = 0;
    std::deque<Place> places;
};

} // namespace Hub
