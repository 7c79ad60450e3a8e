#pragma once

#include "alarms/alarms.h"
#include "alarms/alarmsignals.h"
#include "ctl/commandrun.h"
#include "ctl/options.h"
#include "recording/filerecorder.h"
#include "recording/recorder.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Recording
{
class InfluxWriter;
}

namespace Ctl
{

// monitor: asks for the unit's identity, then polls Meas and writes one record per reading to the file (or
// standard output) and, with --influx-url, to InfluxDB. It ends after --count readings, after --duration,
// or on SIGINT, SIGTERM or SIGHUP, always between two records, even while standard output's reader does not
// read; the database, and a FIFO's reader, get up to --timeout ms to take what is still queued.
class MonitorCommand : public CommandRun
{
    Q_OBJECT

public:
    MonitorCommand(const MonitorOptions &options, const Alarms::Settings &alarmSettings, int timeoutMs,
                   UnitSession *session, QObject *parent = nullptr);
    ~MonitorCommand() override;

    void start() override;
    void stop(int signalNumber) override;

private:
    void identified(const Lumatrol::DecodedReply &reply);
    void settingsReported(const Lumatrol::DecodedReply &reply);
    void poll();
    void reportAlarm(const Alarms::Transition &transition);
    bool watchingAlarms() const { return options.alarms && identityKnown; }
    void reading(const Lumatrol::DecodedReply &reply, qint64 arrivedNs);
    void end(int exitCode, const QString &error = QString());
    void endWhenDone();
    void watchDatabase();

    MonitorOptions options;
    int timeoutMs;
    Recording::FileRecorder file;
    Recording::InfluxWriter *influx = nullptr;
    Recording::Recorder recorder;
    QTimer pollTimer;
    QTimer durationTimer;
    QElapsedTimer sincePoll;
    bool identityKnown = false;
    // --alarms, from the identity on, with the set points from the unit's Status replies, asked for again now
    // and then in place of a poll, so a change made elsewhere (the panel, the hub) counts too.
    Alarms::AlarmSignals alarms;
    bool askingSettings = false;
    QElapsedTimer sinceSettings;
    int exitCode = 0;
    int waitingFor = 0;        // the session's closing, the database's finishing and a FIFO's reader
    qint64 recordsDropped = 0; // a FIFO's reader did not keep up
    bool doneSent = false;
};

} // namespace Ctl
