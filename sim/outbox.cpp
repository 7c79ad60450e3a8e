/*
 * Keeps outgoing bytes, streams and actions in one queue and works it off from the head. pump
 * drives this after each enqueue, on bytesWritten and when wakeUp fires; it stops when the head is
 * not yet due, a split pause is running or a stream has filled the device.
 */
#include "sim/outbox.h"

#include <algorithm>

namespace Sim
{

namespace
{
constexpr int splitPauseMs = 2;
// Keep the device's own buffer small so a stream follows the reader's pace.
constexpr qint64 streamHighWater = 64 * 1024;
} // namespace

Outbox::Outbox(QIODevice *device, int delayMs, int splitBytes, QObject *parent)
    : QObject(parent), device(device), splitBytes(splitBytes), delayMs(delayMs)
{
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    connect(&wakeUp, &QTimer::timeout, this, &Outbox::pump);
    connect(device, &QIODevice::bytesWritten, this, &Outbox::pump);
    clock.start();
}

void Outbox::post(const QByteArray &bytes, Hook onStart)
{
    Item item;
    item.bytes = bytes;
    item.onStart = std::move(onStart);
    enqueue(std::move(item));
}

void Outbox::postStream(Batches batches, Hook onStart)
{
    Item item;
    item.batches = std::move(batches);
    item.onStart = std::move(onStart);
    enqueue(std::move(item));
}

void Outbox::postAction(Hook action)
{
    Item item;
    item.action = std::move(action);
    enqueue(std::move(item));
}

void Outbox::enqueue(Item item)
{
    // The delay is the same for every item, so due times never fall along the queue and waiting
    // for the head is enough.
    item.dueMs = clock.elapsed() + delayMs;
    queued += item.bytes.size();
    items.enqueue(std::move(item));
    pump();
}

void Outbox::pump()
{
    // Writing can emit bytesWritten synchronously; do not re-enter.
    if (pumping || !device)
        return;
    pumping = true;
    while (!items.isEmpty() && !wakeUp.isActive()) {
        Item &item = items.head();
        const qint64 wait = item.dueMs - clock.elapsed();
        if (wait > 0) {
            wakeUp.start(int(wait));
            break;
        }
        if (!item.started) {
            item.started = true;
            if (item.onStart)
                item.onStart();
        }
        if (item.action) {
            // Copied and dequeued before it runs, since item refers into the queue and the action
            // may post more; the nested pump returns at once and this loop takes up the new item.
            Hook action = item.action;
            items.dequeue();
            action();
            continue;
        }
        if (item.batches) {
            if (!writeStream(item))
                break; // resumes on bytesWritten
            items.dequeue();
            continue;
        }
        if (splitBytes > 0) {
            const int n = std::min(splitBytes, item.bytes.size());
            device->write(item.bytes.constData(), n);
            item.bytes.remove(0, n);
            queued -= n;
            if (item.bytes.isEmpty())
                items.dequeue();
            // The pause follows the last piece too, keeping the next item apart. With splitBytes
            // 4, ten bytes go out as 4, 4 and 2.
            wakeUp.start(splitPauseMs);
            break;
        }
        queued -= item.bytes.size();
        device->write(item.bytes);
        items.dequeue();
    }
    pumping = false;
}

bool Outbox::writeStream(Item &item)
{
    // Batches are written whole, so the device may end up holding more than streamHighWater by up
    // to one batch.
    while (device->bytesToWrite() < streamHighWater) {
        const QByteArray batch = item.batches();
        if (batch.isEmpty())
            return true;
        device->write(batch);
    }
    return false;
}

} // namespace Sim
