#pragma once

#include "protocol/framecollector.h"
#include "protocol/replies.h"

#include <QByteArray>
#include <QObject>

namespace Panel
{

// Collects the unit's reply frames from whichever link is read and routes each one, by what it holds, to the
// identity, Status or Meas reply.
//
// The receive buffer is one for the whole run: a start byte empties it, and the Status and Meas decodings
// take the fields they read off its front. What a decoded frame leaves (its last field read and everything
// behind it) stays in front of the next frame's bytes unless a start byte comes first, and takes part in that
// frame's routing. The unit always sends the start byte, so this never shows; a unit that leaves it out gets
// the panel's reading of such a stream, as it always had.
class ReplyReader : public QObject
{
    Q_OBJECT

public:
    explicit ReplyReader(QObject *parent = nullptr) : QObject(parent) {}

    // Takes one delivery of link bytes and routes every frame they complete, in order. Bytes behind the last
    // end byte stay collected as the start of the next frame.
    void take(const QByteArray &bytes);
    // Routes what arrived while a frame was being routed (see take()); nothing when nothing waits.
    void takeHeldBack();

    const QByteArray &buffer() const { return collector.buffer(); }

signals:
    void identityReceived(const QByteArray &identity);
    void statusReceived(const Lumatrol::StatusReply &settings);
    void measReceived(const Lumatrol::MeasReply &readings);
    // lumatrol-hub did not pass a setting command on (Lumatrol::refusalFrame).
    void settingRefused(const QString &command, const QString &reason);
    // After every frame, whatever it held.
    void frameRouted();

private:
    void route(QByteArray &rxBuffer);

    Lumatrol::FrameCollector collector;
    // A handler raised by a decoding may wait on the serial port, which can deliver more bytes meanwhile;
    // they wait here and are routed after the frame in hand, so newer bytes never overtake older ones.
    bool routing = false;
    QByteArray heldBack;
};

} // namespace Panel
