#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

namespace UnitLink
{
class SerialLink;
}

namespace Panel
{

class Session;

// Finds the unit among the computer's serial ports: each port that presents itself as a USB serial device is
// opened and asked "?" four times, and kept when its answer holds the unit's identity. Blocks while it
// probes: a port where the unit answers costs as long as the answer takes, a silent one 0.6 s after the last
// question. Every port examined leaves one log line.
class PortDiscovery : public QObject
{
    Q_OBJECT

public:
    // A port where the unit answered: its name, and the name with the USB product identifier (hexadecimal,
    // or "N/A").
    struct Port {
        QString name;
        QStringList record;
    };

    explicit PortDiscovery(Session *session, QObject *parent = nullptr);

    // The ports where the unit answered, in the system's order.
    QList<Port> run();

signals:
    void logLine(const QString &line);
    // Why a port the unit may be on did not open, and what to do about it.
    void hint(const QString &text);

private:
    QByteArray probeForIdentity(UnitLink::SerialLink &probe);

    Session *session;
};

} // namespace Panel
