#include "panel/link/portdiscovery.h"

#include "panel/app/panelconstants.h"
#include "panel/link/serialportlist.h"
#include "panel/session.h"
#include "protocol/commands.h"
#include "unitlink/seriallink.h"

#include <QDeadlineTimer>

namespace Panel
{

namespace
{
// A port is probed only when the platform describes it this way (letter case included).
const QString probedDescription = QStringLiteral("USB Serial Device");
// On Linux the description is the device's own product string; what marks a USB virtual serial port there
// is the kernel's CDC-ACM driver.
const QString usbSerialDriver = QStringLiteral("cdc_acm");
// The log shows the answer from here on: in a framed identity reply, where the identity starts.
constexpr int matchShownFrom = 4;
constexpr int matchShownLength = 7;
// A unit gets this long after the last question to answer: the write wait and the pause that follows it.
constexpr int answerTimeMs = serialWriteWaitMs + 100;

bool presentsAsUsbSerialDevice(const SerialPortEntry &port)
{
    return port.description.contains(probedDescription) || port.driver == usbSerialDriver;
}

// Nothing the unit sends later can change the outcome or the log line once the identity reply has ended (a
// frame end after the identity) and the answer holds every byte the log shows.
bool answerIsComplete(const QByteArray &answer)
{
    const int identity = answer.indexOf(Lumatrol::unitIdentity);
    return identity >= 0 && answer.indexOf('\xff', identity) >= 0 &&
           answer.size() >= matchShownFrom + matchShownLength;
}
} // namespace

PortDiscovery::PortDiscovery(Session *session, QObject *parent) : QObject(parent), session(session) {}

QList<PortDiscovery::Port> PortDiscovery::run()
{
    const QString notAvailable = QObject::tr("N/A");
    QList<Port> found;
    // Discovery and the serial link have always shared one port object: with the link open, the first port
    // examined finds that object busy, gets no probe, and closing the object ends the link. The remaining
    // ports, the link's own among them, are probed as usual.
    bool linkHoldsThePort = session->serialConnected();

    UnitLink::SerialLink probe;
    QString refusal;
    connect(&probe, &UnitLink::Link::openFailed, this, [&](UnitLink::Failure failure, const QString &reason) {
        if (failure == UnitLink::Failure::Busy || failure == UnitLink::Failure::PermissionDenied)
            refusal = reason;
    });

    const QList<SerialPortEntry> ports = availableSerialPorts();
    for (const SerialPortEntry &port : ports) {
        const QStringList record{port.portName, port.productIdentifier
                                                    ? QString::number(port.productIdentifier, 16)
                                                    : notAvailable};
        QString tail = QStringLiteral(": Error");
        if (!linkHoldsThePort && presentsAsUsbSerialDevice(port)) {
            refusal.clear();
            probe.setPortName(port.portName);
            probe.open();
            // The log is out of sight; a unit on a refused or busy port would otherwise just be missing.
            if (!refusal.isEmpty())
                emit hint(refusal);
        }
        if (probe.isUp()) {
            const QByteArray answer = probeForIdentity(probe);
            if (answer.contains(Lumatrol::unitIdentity)) {
                // constData() of the copy ends at its first zero byte, as the log text must.
                const QByteArray shown = answer.mid(matchShownFrom, matchShownLength);
                tail = QStringLiteral(": OK, Match: ") + QString::fromUtf8(shown.constData());
                found.append({port.portName, record});
            } else {
                tail = QStringLiteral(": OK, NoMatch");
            }
            probe.abort();
        }
        emit logLine(port.portName + tail);
        if (linkHoldsThePort) {
            session->closeSerial();
            linkHoldsThePort = false;
        }
    }
    return found;
}

// Asks "?" four times on the open port and returns what arrives until the answer is complete, or until the
// unit's time to answer is over.
QByteArray PortDiscovery::probeForIdentity(UnitLink::SerialLink &probe)
{
    QByteArray answer;
    const QMetaObject::Connection collecting = connect(
        &probe, &UnitLink::Link::received, this, [&answer](const QByteArray &bytes) { answer += bytes; });
    static const QByteArray question = Lumatrol::Command::line(Lumatrol::Command::identify());
    for (int i = 0; i < 4; ++i) {
        probe.write(question);
        probe.waitForWritten(serialWriteWaitMs);
        session->identityProbeSent();
    }

    const QDeadlineTimer deadline(answerTimeMs);
    while (!answerIsComplete(answer) && probe.isUp()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !probe.waitForReceived(int(left)))
            break;
    }
    disconnect(collecting);
    return answer;
}

} // namespace Panel
