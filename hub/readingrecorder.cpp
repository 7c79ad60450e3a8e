#include "hub/readingrecorder.h"

#include "recording/influxwriter.h"
#include "recording/reading.h"

namespace Hub
{
ReadingRecorder::ReadingRecorder(const RecordOptions &options, QObject *parent)
    : QObject(parent), options(options), file(options.format)
{
    if (!options.influxUrl.isEmpty()) {
        influx = new Recording::InfluxWriter(options.influxUrl, this);
        watchDatabase();
    }
    connect(&file, &Recording::FileRecorder::recordsDropped, this, [this](qint64 count) {
        Log::write(QStringLiteral("record file %1: its reader did not keep up; %2 records dropped")
                       .arg(file.target())
                       .arg(count));
    });
    connect(&file, &Recording::FileRecorder::finished, this, &ReadingRecorder::partFinished);
    recorder = Recording::Recorder(options.path.isEmpty() ? nullptr : &file, influx);
    recorder.setUnitName(options.unitName);
}

ReadingRecorder::~ReadingRecorder() = default;

bool ReadingRecorder::open(QString *error)
{
    // Only the file can make this fail; a database that is away is reported later through
    // databaseLost.
    if (!options.path.isEmpty() && !file.open(options.path)) {
        *error = QStringLiteral("cannot record to %1").arg(file.errorString());
        return false;
    }
    QStringList targets;
    if (!options.path.isEmpty())
        targets.append(QStringLiteral("%1 (%2)").arg(file.target(), Recording::formatName(options.format)));
    if (influx)
        targets.append(QStringLiteral("InfluxDB at %1").arg(influx->endpoint()));
    Log::write(QStringLiteral("recording the readings to %1").arg(targets.join(QStringLiteral(" and "))));
    return true;
}

void ReadingRecorder::reopenFile()
{
    if (options.path.isEmpty())
        return;
    if (file.reopen())
        Log::write(QStringLiteral("record file %1 opened again").arg(file.target()));
    else
        Log::write(QStringLiteral("cannot record to %1; readings are not recorded until it can be opened "
                                  "(SIGHUP tries again)")
                       .arg(file.errorString()));
}

void ReadingRecorder::watchDatabase()
{
    const QString where = influx->endpoint();
    connect(influx, &Recording::InfluxWriter::databaseLost, this, [where](const QString &reason) {
        Log::write(QStringLiteral("InfluxDB at %1 is away (%2); its points are kept and sent again later")
                       .arg(where, reason));
    });
    connect(influx, &Recording::InfluxWriter::databaseBack, this,
            [where] { Log::write(QStringLiteral("InfluxDB at %1 is back").arg(where)); });
    connect(
        influx, &Recording::InfluxWriter::pointsRefused, this, [where](int points, const QString &reason) {
            Log::write(
                QStringLiteral("InfluxDB at %1 refused %2 points: %3").arg(where).arg(points).arg(reason));
        });
    connect(influx, &Recording::InfluxWriter::finished, this, [this, where] {
        // Read when the writer has finished, so the counts are final; nothing is logged if every
        // point was delivered.
        if (influx->undeliveredPoints() > 0)
            Log::write(QStringLiteral("InfluxDB at %1: %2 points not delivered, %3 written (last error: %4)")
                           .arg(where)
                           .arg(influx->undeliveredPoints())
                           .arg(influx->deliveredPoints())
                           .arg(influx->lastError()));
        partFinished();
    });
}

void ReadingRecorder::replyReceived(const Lumatrol::DecodedReply &reply)
{
    if (reply.kind == Lumatrol::ReplyKind::Identity) {
        recorder.setIdentity(reply.identity);
        return;
    }
    if (reply.kind != Lumatrol::ReplyKind::Meas)
        return;
    const qint64 arrivedNs = Recording::nowNs();
    const Lumatrol::MeasReply &meas = reply.meas;
    int leftOut = 0;
    switch (recorder.record(meas, arrivedNs)) {
    case Recording::Recorder::Outcome::Recorded:
        break;
    case Recording::Recorder::Outcome::Incomplete:
        if (incompleteReplies.admit(monotonicMs(), &leftOut))
            Log::write(
                QStringLiteral("a Meas reply ended after field %1 of 4; not recorded").arg(meas.fieldsRead));
        break;
    case Recording::Recorder::Outcome::FileFailed:
        // The clients matter more than the record: the hub carries on, and says so now and then.
        if (fileErrors.admit(monotonicMs(), &leftOut))
            Log::write(QStringLiteral("cannot record to %1%2")
                           .arg(file.errorString())
                           .arg(leftOut ? QStringLiteral(" (%1 more readings lost since)").arg(leftOut)
                                        : QString()));
        break;
    }
}

void ReadingRecorder::alarmChanged(const Alarms::Transition &transition)
{
    // Milliseconds to the nanoseconds that readings are stamped in: 1500 ms becomes 1500000000 ns.
    const qint64 timeNs = transition.timeMs * 1000000;
    int leftOut = 0;
    // The throttle is asked only after a failure, so alarms that are recorded use up none of it.
    // Readings share it: a file that fails for both is reported under one limit.
    if (recorder.recordAlarm(Alarms::kindName(transition.kind), transition.active, transition.text, timeNs) ==
            Recording::Recorder::Outcome::FileFailed &&
        fileErrors.admit(monotonicMs(), &leftOut))
        Log::write(QStringLiteral("cannot record to %1").arg(file.errorString()));
}

void ReadingRecorder::settingAudited(const Recording::SettingRecord &setting)
{
    int leftOut = 0;
    if (recorder.recordSetting(setting) == Recording::Recorder::Outcome::FileFailed &&
        fileErrors.admit(monotonicMs(), &leftOut))
        Log::write(QStringLiteral("cannot record to %1").arg(file.errorString()));
}

void ReadingRecorder::finish(int deadlineMs)
{
    // Both are counted before either starts: either may be over before its call returns.
    unfinished = influx ? 2 : 1;
    if (influx)
        influx->finish(deadlineMs);
    // Called and counted even when no path was given, so finished() relies on the file reporting
    // its end in that case too.
    file.finish(deadlineMs);
}

void ReadingRecorder::partFinished()
{
    // With a database the count goes 2, 1, 0 and the second part to end emits; with the file alone
    // it goes 1, 0 and the first does.
    if (--unfinished == 0)
        emit finished();
}

} // namespace Hub
