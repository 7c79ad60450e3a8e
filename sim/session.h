#pragma once

#include "sim/faults.h"
#include "sim/linereader.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

namespace Sim
{

class Outbox;
class SimLog;
class Unit;

// One connected client on one link: reads its command lines and writes the unit's replies. A client that does
// not read its replies is not read either: while too many of them wait, its commands stay in the link.
class Session : public QObject
{
    Q_OBJECT

public:
    Session(QIODevice *device, const QString &channel, Unit *unit, const Faults &faults, SimLog *log,
            QObject *parent = nullptr);

signals:
    // The fault plan wants this connection closed; replies before it have been written.
    // Connect it queued: the link deletes this session in answer.
    void dropRequested();

private:
    void readCommands();
    qint64 unsentBytes() const;
    void handleLine(const QByteArray &line);
    void sendFrame(const QByteArray &text);
    void sendFlood();
    void sendTextStream();

    QIODevice *device;
    QString channel;
    Unit *unit;
    Faults faults;
    SimLog *log;
    Outbox *outbox;
    LineReader reader;
    int commandCount = 0;
    bool flooded = false;
    int readingsSent = 0;
    bool closing = false;
};

} // namespace Sim
