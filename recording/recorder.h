#pragma once

#include "recording/reading.h"

#include <QString>

namespace Lumatrol
{
struct MeasReply;
}

// Turns the unit's replies into records for whichever of a file and a database it was given: each Meas reply
// becomes a reading stamped with its arrival time and the identity the unit last gave.
namespace Recording
{

class FileRecorder;
class InfluxWriter;

class Recorder
{
public:
    enum class Outcome {
        Recorded,
        Incomplete, // the reply ended before its last field: nothing recorded
        FileFailed, // the file could not be written (see the file's errorString); the database still got it
    };

    explicit Recorder(FileRecorder *file = nullptr, InfluxWriter *influx = nullptr);

    // From the identity bytes of the unit's answer to "?" (see unitFromIdentity).
    void setIdentity(const QByteArray &identityText);
    QString unit() const { return unitName; }
    // Which unit the records are of, for a database holding many: a name given, or the unit's address.
    void setUnitName(const QString &name) { givenName = name; }

    Outcome record(const Lumatrol::MeasReply &meas, qint64 arrivedNs = nowNs());
    // An alarm that started or ended, beside the readings where the file's format holds one.
    Outcome recordAlarm(const QString &kind, bool active, const QString &text, qint64 timeNs = nowNs());
    // A setting line handed to the unit or refused (the hub's audit), with the unit's name filled in.
    Outcome recordSetting(SettingRecord setting);

    FileRecorder *file() const { return fileRecorder; }
    InfluxWriter *influx() const { return influxWriter; }

private:
    FileRecorder *fileRecorder;
    InfluxWriter *influxWriter;
    QString unitName;
    QString givenName;
};

} // namespace Recording
