#include "recording/recorder.h"

#include "recording/filerecorder.h"
#include "recording/influxwriter.h"

namespace Recording
{

Recorder::Recorder(FileRecorder *file, InfluxWriter *influx) : fileRecorder(file), influxWriter(influx) {}

void Recorder::setIdentity(const QByteArray &identityText)
{
    unitName = unitFromIdentity(identityText);
}

Recorder::Outcome Recorder::record(const Lumatrol::MeasReply &meas, qint64 arrivedNs)
{
    std::optional<Reading> reading = readingFromMeas(meas, arrivedNs, unitName);
    if (!reading)
        return Outcome::Incomplete;
    reading->unitName = givenName;
    if (influxWriter)
        influxWriter->add(*reading);
    if (fileRecorder && !fileRecorder->write(*reading))
        return Outcome::FileFailed;
    return Outcome::Recorded;
}

Recorder::Outcome Recorder::recordAlarm(const QString &kind, bool active, const QString &text, qint64 timeNs)
{
    const AlarmRecord alarm{timeNs, kind, active, text, unitName, givenName};
    if (influxWriter)
        influxWriter->add(alarm);
    if (fileRecorder && !fileRecorder->write(alarm))
        return Outcome::FileFailed;
    return Outcome::Recorded;
}

Recorder::Outcome Recorder::recordSetting(SettingRecord setting)
{
    setting.unit = unitName;
    setting.unitName = givenName;
    if (influxWriter)
        influxWriter->add(setting);
    if (fileRecorder && !fileRecorder->write(setting))
        return Outcome::FileFailed;
    return Outcome::Recorded;
}

} // namespace Recording
