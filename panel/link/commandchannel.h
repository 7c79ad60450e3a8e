#pragma once

#include <QObject>
#include <QString>

namespace UnitLink
{
class Link;
}

namespace Panel
{

// Every command the panel sends goes through here: the text is formatted into the command text, ended by
// CR LF, and written at once to every link that is up, serial first. No queue, no acknowledgement.
class CommandChannel : public QObject
{
    Q_OBJECT

public:
    CommandChannel(UnitLink::Link *ethernet, UnitLink::Link *serial, QObject *parent = nullptr);

    // Set from the moment a link reports itself up until it reports its end, as the link tells it; a link is
    // written to only while its flag is set.
    bool ethernetConnected() const;
    bool serialConnected() const;

    // Formats the command into the command text, then sends it.
    void send(const QString &command);
    // Sends the command text as it stands: a second call without formatting in between sends it again, with
    // a second CR LF behind the first.
    void sendCommandText();
    const QString &commandText() const { return text; }

    // The one-shot echo suppression. A Status reply moves the panel's controls to the unit's settings, and
    // each control moved raises its handler, whose command would echo the unit's own setting back to it. So
    // the reply's reader arms this before every control it moves: the next command is swallowed, whichever
    // handler sends it, and a second command of the same handler ("Status" after a loop change) goes out.
    // It is disarmed once the reply has been read.
    void armSuppression() { suppressNextCommand = true; }
    void disarmSuppression() { suppressNextCommand = false; }
    bool suppressionArmed() const { return suppressNextCommand; }

signals:
    void logLine(const QString &line);
    // A command went out on at least one link: its text without CR LF.
    void sent(const QString &command);

private:
    bool writeToEthernet(const QByteArray &line);

    UnitLink::Link *ethernet;
    UnitLink::Link *serial;
    QString text;
    bool suppressNextCommand = false;
};

} // namespace Panel
