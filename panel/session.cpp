#include "panel/session.h"

#include "panel/link/serialportlist.h"
#include "protocol/commands.h"
#include "protocol/unit.h"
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
constexpr int answersAgainHintMs = 5000;
} // namespace

Session::Session(QObject *parent) : Session(new UnitLink::TcpLink, new UnitLink::SerialLink, parent) {}

Session::Session(UnitLink::Link *ethernet, UnitLink::Link *serial, QObject *parent)
    : QObject(parent), ethernet(ethernet), serial(serial), channel(ethernet, serial)
{
    ethernet->setParent(this);
    serial->setParent(this);
    ethernet->setReadChunkBytes(ethernetReadChunkBytes);
    ethernetReturn.setEnabled(false);
    serialReturn.setEnabled(false);
    wire();
    wireReconnect();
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
        const bool returned = ethernetReturn.isWaiting();
        ethernetReturn.linkUp();
        ethernetPollsUnheard = 0;
        unitWatch.linkUp(QStringLiteral("Ethernet"), !channel.serialConnected(), returned);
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
        const bool returned = serialReturn.isWaiting();
        serialReturn.linkUp();
        unitWatch.linkUp(QStringLiteral("USB"), !channel.ethernetConnected(), returned);
        linkUp();
        emit serialUp();
        poller.start();
    });
    connect(serial, &UnitLink::Link::openFailed, this, &Session::serialOpenFailed);
    connect(serial, &UnitLink::Link::down, this, &Session::serialEnded);
    connect(serial, &UnitLink::Link::received, this, &Session::serialBytes);

    connect(&channel, &CommandChannel::logLine, this, &Session::logLine);
    connect(&channel, &CommandChannel::sent, &unitWatch, &UnitWatch::commandSent);
    connect(&channel, &CommandChannel::sent, this, [this](const QString &command) {
        lastSentLines.insert(command.section(QLatin1Char(' '), 0, 0), command);
    });

    connect(&reader, &ReplyReader::identityReceived, this, &Session::identityArrived);
    connect(&reader, &ReplyReader::statusReceived, &unitWatch, &UnitWatch::settingsReported);
    connect(&reader, &ReplyReader::statusReceived, this, &Session::statusReceived);
    connect(&reader, &ReplyReader::settingRefused, this, &Session::refusalArrived);
    connect(&reader, &ReplyReader::measReceived, this, &Session::measArrived);
    // The suppression lasts for one reply, whether or not a handler consumed it.
    connect(&reader, &ReplyReader::frameRouted, &channel, &CommandChannel::disarmSuppression);

    connect(&poller, &Poller::pollDue, this, &Session::poll);
    connect(&poller, &Poller::readoutsStale, this, &Session::readoutsStale);
    connect(&poller, &Poller::readoutsStale, &unitWatch, &UnitWatch::unitSilent);
    connect(&poller, &Poller::readoutsStale, this, &Session::unitSilenceChanged);
    connect(&reader, &ReplyReader::frameRouted, this, [this] { answeredSinceLinkUp = true; });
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
    answeredSinceLinkUp = false;
    ethernetNeverAnswered = false;
    send(Lumatrol::Command::identify());
    send(Lumatrol::Command::status());
}

void Session::wireReconnect()
{
    connect(&ethernetReturn, &Reconnector::waitStarted, this,
            [this](int delayMs) { emit ethernetReconnecting(ethernetHost, delayMs); });
    connect(&ethernetReturn, &Reconnector::attemptDue, this, &Session::reconnectEthernet);
    connect(ethernet, &UnitLink::Link::received, this, [this] {
        ethernetPollsUnheard = 0;
        ethernetReturn.unitAnswered();
    });

    connect(&serialReturn, &Reconnector::waitStarted, this,
            [this](int delayMs) { emit serialReconnecting(serialPortName, delayMs); });
    connect(&serialReturn, &Reconnector::attemptDue, this, &Session::reconnectSerial);
    connect(serial, &UnitLink::Link::received, &serialReturn, &Reconnector::unitAnswered);
}

void Session::setReconnect(bool on)
{
    const bool ethernetWasWaiting = ethernetReturn.isWaiting() && !ethernet->isUp();
    ethernetReturn.setEnabled(on);
    serialReturn.setEnabled(on);
    // Without attempts a lost Ethernet link is simply down; a lost serial one stays lost, as without them.
    if (ethernetWasWaiting && !on) {
        ethernet->abort();
        emit ethernetDown();
    }
}

void Session::setReconnectWaitStarter(const Reconnector::WaitStarter &forEthernet,
                                      const Reconnector::WaitStarter &forSerial)
{
    ethernetReturn.setWaitStarter(forEthernet);
    serialReturn.setWaitStarter(forSerial);
}

// The same address again; a link that is back asks "?" and "Status" when it comes up, as the first did.
void Session::reconnectEthernet()
{
    emit logLine(QStringLiteral("Ethernet reconnecting"));
    ethernet->open();
}

// Only the same unit: the port its serial number is on now, or the same port name for a device without one.
void Session::reconnectSerial()
{
    const QString port = portOfSameUnit(serialPortName, serialNumber, availableSerialPorts());
    if (port.isEmpty()) {
        serialReturn.linkLost();
        return;
    }
    if (auto *link = qobject_cast<UnitLink::SerialLink *>(serial))
        link->setPortName(port);
    serial->open();
}

void Session::dropSilentEthernet()
{
    droppingSilentEthernet = true;
    ethernetNeverAnswered = !answeredSinceLinkUp;
    emit logLine(QStringLiteral("Ethernet silent"));
    ethernet->abort();
}

void Session::connectEthernet(const UnitLink::Address &address)
{
    ethernetReturn.linkEnded();
    ethernetReturn.linkOpened();
    ethernetHost = address.host;
    auto *tcp = qobject_cast<UnitLink::TcpLink *>(ethernet);
    if (tcp)
        tcp->setAddress(address);
    // A click while an attempt runs gives it up for the address now in the field.
    ethernet->open();
}

void Session::disconnectEthernet()
{
    const bool wasReconnecting = ethernetReturn.isWaiting();
    ethernetReturn.linkEnded();
    if (ethernet->isUp()) {
        ethernet->close(disconnectGraceMs);
        return;
    }
    // Down already, between attempts or in one: the attempts end here.
    ethernet->abort();
    if (wasReconnecting) {
        emit logLine(QStringLiteral("Ethernet reconnect ended"));
        emit ethernetDown();
    }
}

// The button and LED stay as they are, and the operator may simply click again; the status bar says why.
void Session::ethernetOpenFailed(UnitLink::Failure failure)
{
    // A reconnection that failed waits for its next try; the reconnector reports that.
    if (ethernetReturn.isWaiting()) {
        ethernetReturn.linkLost();
        return;
    }
    auto *tcp = qobject_cast<UnitLink::TcpLink *>(ethernet);
    const QString where = ethernet->name();
    switch (failure) {
    case UnitLink::Failure::TimedOut:
        emit logLine(QStringLiteral("Ethernet timeout"));
        emit hint(tr("No answer from %1").arg(tcp ? tcp->address().host : where),
                  tcp ? tcp->connectTimeout() : UnitLink::TcpLink::defaultConnectTimeoutMs);
        return;
    case UnitLink::Failure::Refused:
        emit hint(
            tr("%1 refused the connection: is the unit switched on, and is this its address?").arg(where), 0);
        return;
    case UnitLink::Failure::HostNotFound:
        emit hint(tr("%1: no such host").arg(where), 0);
        return;
    default:
        emit hint(tr("Cannot connect to %1").arg(where), 0);
        return;
    }
}

QString Session::ethernetSilenceHint() const
{
    return ethernetNeverAnswered ? QStringLiteral("(%1)").arg(QLatin1String(Lumatrol::oneTcpClientHint))
                                 : QString();
}

// A unit that took the connection and never answered is most likely busy with another client.
void Session::unitSilenceChanged(bool silent)
{
    if (!silent) {
        emit hint(tr("The unit answers again"), answersAgainHintMs);
        return;
    }
    if (channel.ethernetConnected() && !answeredSinceLinkUp)
        emit hint(
            tr("%1 does not answer (%2)").arg(ethernet->name(), QLatin1String(Lumatrol::oneTcpClientHint)),
            0);
    else
        emit hint(tr("The unit does not answer"), 0);
}

// The poll keeps running: it may still serve the serial link.
void Session::ethernetEnded(const QString &reason)
{
    const QString why =
        std::exchange(droppingSilentEthernet, false) ? QStringLiteral("the unit fell silent") : reason;
    linkEnded(QStringLiteral("Ethernet"), why);
    emit ethernetDown();
    if (!why.isEmpty())
        ethernetReturn.linkLost();
}

void Session::linkEnded(const QString &link, const QString &reason)
{
    unitWatch.linkDown(link, reason, !channel.ethernetConnected() && !channel.serialConnected());
}

bool Session::openSerial(const QString &portName)
{
    serialReturn.linkEnded();
    serialReturn.linkOpened();
    serialPortName = portName;
    serialNumber = serialNumberOf(portName);
    auto *port = qobject_cast<UnitLink::SerialLink *>(serial);
    if (port)
        port->setPortName(portName);
    serial->open();
    return channel.serialConnected();
}

void Session::closeSerial()
{
    const bool wasReconnecting = serialReturn.isWaiting() && !serial->isUp();
    serialReturn.linkEnded();
    serial->abort();
    if (wasReconnecting)
        emit serialClosed();
}

void Session::serialOpenFailed(UnitLink::Failure failure, const QString &reason)
{
    if (serialReturn.isWaiting()) {
        serialReturn.linkLost();
        return;
    }
    // The button and LED stay as they are; the status bar says what to do.
    emit hint(failure == UnitLink::Failure::DeviceMissing
                  ? tr("%1 is no longer there: plug the unit in and press Refresh").arg(serial->name())
                  : reason,
              0);
}

// Only a lost device ends the link by itself; the button keeps "Disconnect" then, so the operator's next
// click opens the listed port again. The poll keeps running for the Ethernet link's sake.
void Session::serialEnded(const QString &reason)
{
    linkEnded(QStringLiteral("USB"), reason);
    if (reason.isEmpty()) {
        emit serialClosed();
        return;
    }
    emit serialLost();
    serialReturn.linkLost();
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
    if (channel.ethernetConnected() && ++ethernetPollsUnheard >= silentLinkPolls &&
        ethernetReturn.isEnabled())
        dropSilentEthernet();
}

void Session::identityArrived(const QByteArray &identity)
{
    emit identityReceived(identity);
    if (readingRecorder) {
        readingRecorder->setIdentity(identity);
        // Records say which unit they are of: the link the identity came in on, as the replies are read.
        readingRecorder->setUnitName(channel.ethernetConnected() ? ethernet->name() : serial->name());
    }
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

// Through lumatrol-hub: the setting never reached the unit. The controls go back to the unit's settings,
// which the Status reply brings with the echo suppression, as any.
void Session::refusalArrived(const QString &command, const QString &reason)
{
    emit logLine(QStringLiteral("Refused %1: %2").arg(command, reason));
    emit settingRefused(command, reason);
    send(Lumatrol::Command::status());
}

} // namespace Panel
