#pragma once

#include "panel/link/commandchannel.h"
#include "panel/link/reconnector.h"
#include "panel/telemetry/poller.h"
#include "panel/telemetry/replyreader.h"
#include "panel/telemetry/unitwatch.h"
#include "protocol/replies.h"
#include "unitlink/address.h"
#include "unitlink/link.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace Recording
{
class Recorder;
}

namespace Panel
{

// The panel's conversation with the unit, without a widget: the Ethernet and serial links (both may be up at
// once), the command channel with its one-shot echo suppression, the reply reader with its receive buffer,
// the 100 ms measurement poll with its count of unanswered polls, and the record of readings. It reports
// what the window shows through its signals; the window calls it for what the operator does.
class Session : public QObject
{
    Q_OBJECT

public:
    // With a TCP link and a serial link of its own.
    explicit Session(QObject *parent = nullptr);
    // With the links given, which it takes over (a test plays the unit on in-memory links).
    Session(UnitLink::Link *ethernet, UnitLink::Link *serial, QObject *parent = nullptr);
    ~Session() override;

    // Ethernet. An attempt still running is given up for the new one; the outcome arrives through
    // ethernetUp() or a hint that says why not (and, for an address that does not answer within the connect
    // time-out, a log line).
    void connectEthernet(const UnitLink::Address &address);
    // Ends the link once what was sent has left, within a second, or ends the attempts to bring it back;
    // ethernetDown() follows.
    void disconnectEthernet();
    bool ethernetConnected() const { return channel.ethernetConnected(); }

    // Serial. True when the port opened and the link is up; a busy or forbidden port gives a hint.
    bool openSerial(const QString &portName);
    // Closes the port, or ends the attempts to bring it back; serialClosed() follows.
    void closeSerial();
    bool serialConnected() const { return channel.serialConnected(); }

    // Reconnecting: a link the operator opened and that was lost (or, over Ethernet, fell silent for
    // silentLinkPolls polls) is opened again after the waits of Reconnector, the serial one only on the same
    // unit. Each new link asks "?" and "Status" as the first did; nothing else is sent again. Off unless
    // turned on.
    static constexpr int silentLinkPolls = 30;
    void setReconnect(bool on);
    bool reconnects() const { return ethernetReturn.isEnabled(); }
    bool isReconnectingEthernet() const { return ethernetReturn.isWaiting(); }
    // Why the unit may have said nothing on the Ethernet link it was dropped from for its silence: empty when
    // it had answered there.
    QString ethernetSilenceHint() const;
    bool isReconnectingSerial() const { return serialReturn.isWaiting(); }
    // For a test that plays the clock.
    void setReconnectWaitStarter(const Reconnector::WaitStarter &ethernet,
                                 const Reconnector::WaitStarter &serial);
    Reconnector &ethernetReconnector() { return ethernetReturn; }
    Reconnector &serialReconnector() { return serialReturn; }

    // Commands, to every link that is up, serial first.
    void send(const QString &command);
    void sendCommandText();
    const QString &commandText() const { return channel.commandText(); }
    // Swallows the next command, whoever sends it, until the reply being read has been handled.
    void armEchoSuppression() { channel.armSuppression(); }
    bool echoSuppressionArmed() const { return channel.suppressionArmed(); }

    // The last line sent with this keyword ("SetPhase", "Tune"), empty when none went out in this run: for
    // the set points the unit does not report.
    QString lastSent(const QString &keyword) const { return lastSentLines.value(keyword); }

    // Port discovery asked a port for the unit's identity. The "?" also goes out on the Ethernet link if it
    // is up, as every command does; the unit there answers it through the reply path.
    void identityProbeSent();

    // One poll now; the timer polls by itself while running.
    void poll();
    void pausePolling() { poller.stop(); }
    void resumePolling();
    bool isPolling() const { return poller.isActive(); }
    QTimer *pollTimer() { return poller.pollTimer(); }
    bool unitSilent() const { return poller.unitSilent(); }

    // Routes bytes that arrived while a reply was being handled; the session does it by itself after it.
    void readReplies() { reader.takeHeldBack(); }
    // The receive buffer: the frame being collected, behind what the last decoding left of its frame.
    const QByteArray &receiveBuffer() const { return reader.buffer(); }

    // The readings of the last day and the alarms, for the trend and the Trend button.
    UnitWatch &watch() { return unitWatch; }
    const UnitWatch &watch() const { return unitWatch; }

    // The first Meas reading after each poll is also handed to this recorder (lumatrol-driver --record); a
    // unit that sends readings nobody asked for cannot fill the disk with them.
    void recordReadings(Recording::Recorder *recorder) { readingRecorder = recorder; }

signals:
    void ethernetUp();
    void ethernetDown();
    void serialUp();
    // Closed as asked, or lost: the device went away or hung up.
    void serialClosed();
    void serialLost();
    // The next attempt to bring a lost link back follows in delayMs; address: as the operator gave it.
    void ethernetReconnecting(const QString &address, int delayMs);
    void serialReconnecting(const QString &port, int delayMs);

    void identityReceived(const QByteArray &identity);
    void statusReceived(const Lumatrol::StatusReply &settings);
    void measReceived(const Lumatrol::MeasReply &readings);
    void readoutsStale(bool stale);
    void alarmChanged(const Alarms::Transition &transition);

    void logLine(const QString &line);
    // One line for the status bar, shown for timeoutMs (0: until replaced).
    void hint(const QString &text, int timeoutMs);
    // lumatrol-hub did not pass this setting command on, for this reason; the unit's settings are asked for.
    void settingRefused(const QString &command, const QString &reason);

private:
    void wire();
    void linkUp();
    void ethernetOpenFailed(UnitLink::Failure failure);
    void unitSilenceChanged(bool silent);
    void serialOpenFailed(UnitLink::Failure failure, const QString &reason);
    void ethernetEnded(const QString &reason);
    void serialEnded(const QString &reason);
    void linkEnded(const QString &link, const QString &reason);
    void serialBytes(const QByteArray &bytes);
    void measArrived(const Lumatrol::MeasReply &readings);
    void identityArrived(const QByteArray &identity);
    void refusalArrived(const QString &command, const QString &reason);
    void wireReconnect();
    void reconnectEthernet();
    void reconnectSerial();
    void dropSilentEthernet();

    UnitLink::Link *ethernet;
    UnitLink::Link *serial;
    CommandChannel channel;
    ReplyReader reader;
    Poller poller;
    UnitWatch unitWatch;
    Recording::Recorder *readingRecorder = nullptr;
    // Set while the record file refuses writes, so a full disk is reported once, not ten times a second.
    bool recordFileFailing = false;
    // A poll has gone out since the last reading was recorded.
    bool readingDue = false;
    // Some frame came since the last link came up.
    bool answeredSinceLinkUp = false;

    QHash<QString, QString> lastSentLines;
    Reconnector ethernetReturn;
    Reconnector serialReturn;
    QString ethernetHost;
    // The unit the operator opened over USB: its port, and its device's serial number where it has one.
    QString serialPortName;
    QString serialNumber;
    // The link is being dropped because the unit fell silent on it.
    bool droppingSilentEthernet = false;
    // The Ethernet link was dropped for its silence with not a frame heard since it came up.
    bool ethernetNeverAnswered = false;
    // Polls that went out on the Ethernet link since the unit last sent anything on it.
    int ethernetPollsUnheard = 0;
};

} // namespace Panel
