#include "ctl/monitorcommand.h"

#include "ctl/exitcodes.h"
#include "ctl/unitsession.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "recording/influxwriter.h"

#include <QCoreApplication>

#include <limits>

namespace Command = Lumatrol::Command;
using Lumatrol::ReplyKind;

namespace Ctl
{

MonitorCommand::MonitorCommand(const MonitorOptions &options, const Alarms::Settings &alarmSettings,
                               int timeoutMs, UnitSession *session, QObject *parent)
    : CommandRun(session, parent), options(options), timeoutMs(timeoutMs), file(options.format),
      alarms(Alarms::unpaced(alarmSettings))
{
    // Monitor asks at its --interval, which may be longer than the silence limit: the unit is silent only
    // when a question goes unanswered for that long, never because nothing was asked.
    alarms.waitForAnswers(int(alarmSettings.silentMs));
    pollTimer.setSingleShot(true);
    durationTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &MonitorCommand::poll);
    connect(&durationTimer, &QTimer::timeout, this, [this] { end(ExitCode::ok); });
    connect(&alarms, &Alarms::AlarmSignals::alarmChanged, this, &MonitorCommand::reportAlarm);
}

MonitorCommand::~MonitorCommand() = default;

void MonitorCommand::start()
{
    const bool opened =
        options.outputPath.isEmpty() ? file.openStandardOutput() : file.open(options.outputPath);
    if (!opened) {
        finishing = true;
        printError(QStringLiteral("cannot record to %1").arg(file.errorString()));
        QTimer::singleShot(0, this, [this] { emit done(ExitCode::outputFailed); });
        return;
    }
    // Every signal the monitor handles ends it: a reader of standard output that does not read must not
    // hold it.
    file.giveUpWhenInterrupted(true);
    connect(&file, &Recording::FileRecorder::recordsDropped, this, [this](qint64 count) {
        recordsDropped += count;
        printError(QStringLiteral("%1: its reader did not keep up; %2 records dropped")
                       .arg(file.target())
                       .arg(count));
    });
    if (!options.influxUrl.isEmpty()) {
        influx = new Recording::InfluxWriter(options.influxUrl, this);
        watchDatabase();
    }
    recorder = Recording::Recorder(&file, influx);
    recorder.setUnitName(options.unitName);

    connect(session, &UnitSession::lost, this, [this](const QString &reason) {
        if (watchingAlarms())
            alarms.linkDown(reason);
    });
    connect(session, &UnitSession::failed, this, [this](int code, const QString &message) {
        if (watchingAlarms() && code == ExitCode::unitSilent)
            alarms.unanswered();
        end(code, message);
    });
    connect(session, &UnitSession::opened, this,
            [this] { session->ask(Command::identify(), ReplyKind::Identity); });
    // Through lumatrol-hub, settings changed by another client arrive unasked: the set point counts at once.
    connect(session, &UnitSession::unaskedStatus, this, [this](const QByteArray &frame) {
        if (watchingAlarms())
            alarms.replyReceived(Lumatrol::decodeReply(frame));
    });
    connect(session, &UnitSession::replied, this, [this](const QByteArray &frame, qint64 arrivedNs) {
        const Lumatrol::DecodedReply reply = Lumatrol::decodeReply(frame);
        if (!identityKnown)
            identified(reply);
        else if (askingSettings)
            settingsReported(reply);
        else
            reading(reply, arrivedNs);
    });
    session->open();
}

void MonitorCommand::watchDatabase()
{
    const QString where = influx->endpoint();
    connect(influx, &Recording::InfluxWriter::databaseLost, this, [where](const QString &reason) {
        printError(
            QStringLiteral("InfluxDB at %1 is away (%2); its points are kept and sent again later, the "
                           "records go on")
                .arg(where, reason));
    });
    connect(influx, &Recording::InfluxWriter::databaseBack, this,
            [where] { printError(QStringLiteral("InfluxDB at %1 is back").arg(where)); });
    connect(
        influx, &Recording::InfluxWriter::pointsRefused, this, [where](int points, const QString &reason) {
            printError(
                QStringLiteral("InfluxDB at %1 refused %2 points: %3").arg(where).arg(points).arg(reason));
        });
}

void MonitorCommand::identified(const Lumatrol::DecodedReply &reply)
{
    identityKnown = true;
    if (options.alarms)
        alarms.linkUp();
    recorder.setIdentity(reply.identity);
    if (options.durationMs > 0)
        durationTimer.start(int(qMin<qint64>(options.durationMs, std::numeric_limits<int>::max())));
    poll();
}

void MonitorCommand::poll()
{
    // reading() subtracts the time since this point from the interval: at 100 ms, a reply handled
    // after 30 ms leaves 70 to wait, one after 130 ms leaves 0.
    sincePoll.start();
    // The settings once at the start, then every ten seconds or so.
    constexpr qint64 settingsEveryMs = 10000;
    if (options.alarms)
        alarms.asked();
    // Status takes the turn of Meas here. The clock is invalid until the first settings have come,
    // which makes the first poll ask for them.
    if (options.alarms && (!sinceSettings.isValid() || sinceSettings.elapsed() >= settingsEveryMs)) {
        askingSettings = true;
        session->ask(Command::status(), ReplyKind::Status);
        return;
    }
    session->ask(Command::meas(), ReplyKind::Meas);
}

void MonitorCommand::settingsReported(const Lumatrol::DecodedReply &reply)
{
    askingSettings = false;
    sinceSettings.start();
    alarms.replyReceived(reply);
    poll();
}

// On stderr, beside the records on standard output or in the file; and in the record where it holds alarms.
// Once the run ends, what follows is no longer watched.
void MonitorCommand::reportAlarm(const Alarms::Transition &t)
{
    if (finishing)
        return;
    printError((t.active ? QStringLiteral("alarm: ") : QStringLiteral("alarm over: ")) + t.text);
    // The alarm's time is in milliseconds, the record's in nanoseconds.
    recorder.recordAlarm(Alarms::kindName(t.kind), t.active, t.text, t.timeMs * 1000000);
}

void MonitorCommand::reading(const Lumatrol::DecodedReply &reply, qint64 arrivedNs)
{
    const Lumatrol::MeasReply &meas = reply.meas;
    if (options.alarms)
        alarms.replyReceived(reply);
    switch (recorder.record(meas, arrivedNs)) {
    case Recording::Recorder::Outcome::FileFailed:
        if (file.interrupted())
            return; // by the signal that ends the run, on its way
        if (file.readerGone())
            end(ExitCode::ok); // the pipe's reader has all it wanted
        else
            end(ExitCode::outputFailed, QStringLiteral("cannot record to %1").arg(file.errorString()));
        return;
    case Recording::Recorder::Outcome::Incomplete:
        printError(
            QStringLiteral("a Meas reply ended after field %1 of 4; not recorded").arg(meas.fieldsRead));
        break;
    case Recording::Recorder::Outcome::Recorded:
        if (options.count > 0 && file.recordsWritten() >= options.count) {
            end(ExitCode::ok);
            return;
        }
        break;
    }
    // The interval runs from one poll to the next; a reply slower than that is polled again at once.
    pollTimer.start(int(qMax<qint64>(0, options.intervalMs - sincePoll.elapsed())));
}

void MonitorCommand::stop(int signalNumber)
{
    // Ending a monitor is what Ctrl-C is for: it ends normally. A second signal does not wait for the
    // database.
    if (finishing) {
        QCoreApplication::exit(ExitCode::signalBase + signalNumber);
        return;
    }
    end(ExitCode::ok);
}

// Ends the run once: the first cause sets the exit status and later calls are ignored, so a
// session failure during closing cannot replace it. The session, the database and the held records
// finish side by side, each taking one from waitingFor.
void MonitorCommand::end(int code, const QString &error)
{
    if (finishing)
        return;
    finishing = true;
    exitCode = code;
    pollTimer.stop();
    durationTimer.stop();
    if (!error.isEmpty())
        printError(error);

    // All are counted before any starts: each may be over before its call returns.
    const bool closeSession = !session->hasEnded();
    const bool drainFile = file.heldRecords() > 0;
    // An open session and a database, with no held records, make 2.
    waitingFor = (closeSession ? 1 : 0) + (influx ? 1 : 0) + (drainFile ? 1 : 0);
    if (closeSession) {
        connect(session, &UnitSession::closed, this, [this] {
            --waitingFor;
            endWhenDone();
        });
        session->close();
    }
    if (influx) {
        connect(influx, &Recording::InfluxWriter::finished, this, [this] {
            --waitingFor;
            endWhenDone();
        });
        influx->finish(timeoutMs);
    }
    // A FIFO's reader gets as long as the database for the records it has not taken yet.
    if (drainFile) {
        connect(&file, &Recording::FileRecorder::finished, this, [this] {
            --waitingFor;
            endWhenDone();
        });
        file.finish(timeoutMs);
    }
    // With nothing to wait for, no closed or finished signal would ever call endWhenDone().
    if (waitingFor == 0)
        QTimer::singleShot(0, this, &MonitorCommand::endWhenDone);
}

void MonitorCommand::endWhenDone()
{
    if (waitingFor > 0 || doneSent)
        return;
    doneSent = true;
    // Only a run that went well so far gets a new status, so the earlier cause stands: with
    // records dropped and points undelivered the result is 7, not 8, though the undelivered points
    // are still reported.
    if (recordsDropped > 0 && exitCode == ExitCode::ok)
        exitCode = ExitCode::outputFailed;
    if (influx && influx->undeliveredPoints() > 0) {
        printError(QStringLiteral("InfluxDB at %1: %2 points not delivered, %3 written (last error: %4); %5 "
                                  "has every reading")
                       .arg(influx->endpoint())
                       .arg(influx->undeliveredPoints())
                       .arg(influx->deliveredPoints())
                       .arg(influx->lastError(), file.target()));
        if (exitCode == ExitCode::ok)
            exitCode = ExitCode::undelivered;
    }
    emit done(exitCode);
}

} // namespace Ctl
