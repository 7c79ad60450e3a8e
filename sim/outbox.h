#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>

#include <functional>

namespace Sim
{

// Writes a link's outgoing bytes strictly in order, each item held back by the reply delay and,
// when splitting, cut into pieces with a short pause between them.
class Outbox : public QObject
{
    Q_OBJECT

public:
    using Hook = std::function<void()>;
    // Returns the next batch of a stream, or nothing once it has ended.
    using Batches = std::function<QByteArray()>;

    Outbox(QIODevice *device, int delayMs, int splitBytes, QObject *parent = nullptr);

    // onStart runs when the item's first byte goes out.
    void post(const QByteArray &bytes, Hook onStart = nullptr);
    // A stream is written as fast as the device drains, never split.
    void postStream(Batches batches, Hook onStart = nullptr);
    // Runs once everything posted before it has been written.
    void postAction(Hook action);
    // Bytes posted but not yet handed to the device; streams count none.
    qint64 queuedBytes() const { return queued; }

private:
    struct Item {
        qint64 dueMs = 0;
        QByteArray bytes;
        Batches batches;
        Hook onStart;
        Hook action;
        bool started = false;
    };

    void enqueue(Item item);
    void pump();
    bool writeStream(Item &item);

    QPointer<QIODevice> device;
    int splitBytes;
    int delayMs;
    QQueue<Item> items;
    QTimer wakeUp;
    QElapsedTimer clock;
    bool pumping = false;
    qint64 queued = 0;
};

} // namespace Sim
