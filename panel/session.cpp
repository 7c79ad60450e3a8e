#include "panel/session.h"

#include "protocol/commands.h"
#include "recording/filerecorder.h"
#include "recording/recorder.h"
#include "unitlink/seriallink.h"
#include "unitlink/tcplink.h"

#include <cstdio>

namespace Panel
{

namespace
{
// The window reads at most this much of a burst from the unit at a time; the rest waits in the kernel, so
// neither the window nor memory suffers from a flood.
constexpr qint64 ethernetReadChunkBytes = 4096;
// A unit that does not read would hold a disconnection open for as long as bytes wait for it.
constexpr int disconnectGraceMs = 1000;
} // namespace

Session::Session(QObject *parent) : Session(new UnitLink::TcpLink, new UnitLink::SerialLink, parent) {}

Session::Session(UnitLink::Link *ethernet, UnitLink::Link *serial, QObject *parent)
    : QObject(parent), ethernet(ethernet), serial(serial), channel(ethernet, serial)
{
    ethernet->setParent(this);
    serial->setParent(this);
    ethernet->setReadChunkBytes(ethernetReadChunkBytes);
    wire();
}

// The links go first, while the parts their signals reach still exist.
Session::~Session()
{
    delete ethernet;
    delete serial;
}

void Session::wire()
{
    connect(ethernet, &UnitLink::Link::up, this, [this] {
        unitWatch.linkUp(QStringLiteral("Ethernet"), !channel.serialConnected());
        linkUp();
        emit ethernetUp();
        poller.start();
        emit logLine(QStringLiteral("Ethernet conn"));
    });
    connect(ethernet, &UnitLink::Link::openFailed, this,
            [this](UnitLink::Failure failure) { ethernetOpenFailed(failure); });
    connect(ethernet, &UnitLink::Link::down, this, &Session::ethernetEnded);
    connect(ethernet, &UnitLink::Link::received, &reader, &ReplyReader::take);

    connect(serial, &UnitLink::Link::up, this, [this] {
        unitWatch.linkUp(QStringLiteral("USB"), !channel.ethernetConnected());
        linkUp();
        emit serialUp();
        poller.start();
    });
    connect(serial, &UnitLink::Link::openFailed, this, &Session::serialOpenFailed);
    connect(serial, &UnitLink::Link::down, this, &Session::serialEnded);
    connect(serial, &UnitLink::Link::received, this, &Session::serialBytes);

    connect(&channel, &CommandChannel::logLine, this, &Session::logLine);
    connect(&channel, &CommandChannel::sent, &unitWatch, &UnitWatch::commandSent);

    connect(&reader, &ReplyReader::identityReceived, this, &Session::identityArrived);
    connect(&reader, &ReplyReader::statusReceived, &unitWatch, &UnitWatch::settingsReported);
    connect(&reader, &ReplyReader::statusReceived, this, &Session::statusReceived);
    connect(&reader, &ReplyReader::measReceived, this, &Session::measArrived);
    // The suppression lasts for one reply, whether or not a handler consumed it.
    connect(&reader, &ReplyReader::frameRouted, &channel, &CommandChannel::disarmSuppression);

    connect(&poller, &Poller::pollDue, this, &Session::poll);
    connect(&poller, &Poller::readoutsStale, this, &Session::readoutsStale);
    connect(&poller, &Poller::readoutsStale, &unitWatch, &UnitWatch::unitSilent);
    // The poll's pace is the alarms' clock: a silence or a delay runs out between readings.
    connect(&poller, &Poller::pollDue, &unitWatch, &UnitWatch::tick);
    connect(&unitWatch, &UnitWatch::alarmChanged, this, [this](const Alarms::Transition &t) {
        emit logLine((t.active ? QStringLiteral("Alarm: ") : QStringLiteral("Alarm over: ")) + t.text);
        emit alarmChanged(t);
    });
    connect(&poller, &Poller::logLine, this, &Session::logLine);
}

// A link has just come up: the unit names itself and reports its settings. Both questions go to every link
// that is up.
void Session::linkUp()
{
    send(Lumatrol::Command::identify());
    send(Lumatrol::Command::status());
}

void Session::connectEthernet(const UnitLink::Address &address)
{
    auto *tcp = qobject_cast<UnitLink::TcpLink *>(ethernet);
    if (tcp)
        tcp->setAddress(address);
    // A click while an attempt runs gives it up for the address now in the field.
    ethernet->open();
}

void Session::disconnectEthernet()
{
    ethernet->close(disconnectGraceMs);
}

void Session::ethernetOpenFailed(UnitLink::Failure failure)
{
    // A refused or unknown address changes nothing on screen: the operator simply clicks again. Only an
    // address that swallows the attempt is worth a word, since the operator has waited for it.
    if (failure != UnitLink::Failure::TimedOut)
        return;
    auto *tcp = qobject_cast<UnitLink::TcpLink *>(ethernet);
    emit logLine(QStringLiteral("Ethernet timeout"));
    emit hint(tr("No answer from %1").arg(tcp ? tcp->address().host : ethernet->name()),
              tcp ? tcp->connectTimeout() : UnitLink::TcpLink::defaultConnectTimeoutMs);
}

// The poll keeps running: it may still serve the serial link.
void Session::ethernetEnded(const QString &reason)
{
    linkEnded(QStringLiteral("Ethernet"), reason);
    emit ethernetDown();
}

void Session::linkEnded(const QString &link, const QString &reason)
{
    unitWatch.linkDown(link, reason, !channel.ethernetConnected() && !channel.serialConnected());
}

bool Session::openSerial(const QString &portName)
{
    auto *port = qobject_cast<UnitLink::SerialLink *>(serial);
    if (port)
        port->setPortName(portName);
    serial->open();
    return channel.serialConnected();
}

void Session::closeSerial()
{
    serial->abort();
}

void Session::serialOpenFailed(UnitLink::Failure failure, const QString &reason)
{
    // The button and LED stay as they are; only a refused or busy port says what to do.
    if (failure == UnitLink::Failure::Busy || failure == UnitLink::Failure::PermissionDenied)
        emit hint(reason, 0);
}

// Only a lost device ends the link by itself; the button keeps "Disconnect" then, so the operator's next
// click opens the listed port again. The poll keeps running for the Ethernet link's sake.
void Session::serialEnded(const QString &reason)
{
    linkEnded(QStringLiteral("USB"), reason);
    if (reason.isEmpty())
        emit serialClosed();
    else
        emit serialLost();
}

// With both links up only the Ethernet link is read; what the serial port brings meanwhile is dropped.
void Session::serialBytes(const QByteArray &bytes)
{
    if (!channel.ethernetConnected())
        reader.take(bytes);
}

void Session::send(const QString &command)
{
    channel.send(command);
}

void Session::sendCommandText()
{
    channel.sendCommandText();
}

void Session::identityProbeSent()
{
    if (channel.ethernetConnected())
        send(Lumatrol::Command::identify());
}

// What the paused poll did not ask is no silence: the alarms' silence counts from here.
void Session::resumePolling()
{
    poller.start();
    unitWatch.pollingResumed();
}

void Session::poll()
{
    send(Lumatrol::Command::meas());
    const bool reachedALink = channel.ethernetConnected() || channel.serialConnected();
    poller.pollSent(reachedALink);
    readingDue = readingDue || reachedALink;
}

void Session::identityArrived(const QByteArray &identity)
{
    emit identityReceived(identity);
    if (readingRecorder)
        readingRecorder->setIdentity(identity);
}

void Session::measArrived(const Lumatrol::MeasReply &readings)
{
    poller.measArrived();
    emit measReceived(readings);
    // One reading per poll is kept: a unit that floods the link cannot fill the history or the disk.
    if (!std::exchange(readingDue, false))
        return;
    unitWatch.reading(readings);
    if (!readingRecorder)
        return;
    // The file failing never stops the panel.
    const Recording::Recorder::Outcome outcome = readingRecorder->record(readings);
    if (outcome == Recording::Recorder::Outcome::FileFailed && !recordFileFailing) {
        std::fprintf(stderr, "lumatrol-driver: cannot record to %s; the window goes on\n",
                     qPrintable(readingRecorder->file()->errorString()));
        std::fflush(stderr);
    }
    if (outcome != Recording::Recorder::Outcome::Incomplete)
        recordFileFailing = outcome == Recording::Recorder::Outcome::FileFailed;
}

} // namespace Panel
