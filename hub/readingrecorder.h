#pragma once

#include "alarms/alarms.h"
#include "hub/hublog.h"
#include "protocol/replies.h"
#include "recording/filerecorder.h"
#include "recording/formats.h"
#include "recording/recorder.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace Recording
{
class InfluxWriter;
}

namespace Hub
{

struct RecordOptions {
    QString path; // empty: no file
    Recording::Format format = Recording::Format::Csv;
    QUrl influxUrl;   // empty: no database
    QString unitName; // which unit the records are of: --unit-name, else the unit's address or serial path
    bool wanted() const { return !path.isEmpty() || !influxUrl.isEmpty(); }
};

// Keeps the readings that pass through the hub, as lumatrolctl's monitor does: in a file (CSV, JSON lines or
// line protocol) and in InfluxDB. Every Meas reply the unit gives is recorded once, however many clients it
// answers, and the hub asks the unit for nothing more than its clients do.
class ReadingRecorder : public QObject
{
    Q_OBJECT

public:
    explicit ReadingRecorder(const RecordOptions &options, QObject *parent = nullptr);
    ~ReadingRecorder() override;

    // Opens the file; false, with *error, when it cannot be written.
    bool open(QString *error);
    void replyReceived(const Lumatrol::DecodedReply &reply);
    void alarmChanged(const Alarms::Transition &transition);
    void settingAudited(const Recording::SettingRecord &setting);
    // Opens the record file again at its path (after log rotation moved it), logging the outcome.
    void reopenFile();
    // Sends InfluxDB, and a FIFO's reader, what they have not got yet, for at most deadlineMs, then emits
    // finished().
    void finish(int deadlineMs);

signals:
    void finished();

private:
    void watchDatabase();
    void partFinished();

    RecordOptions options;
    Recording::FileRecorder file;
    Recording::InfluxWriter *influx = nullptr;
    Recording::Recorder recorder;
    LogThrottle fileErrors{1, 60000};
    LogThrottle incompleteReplies{1, 60000};
    int unfinished = 0; // of the file and the database, once finishing
};

} // namespace Hub
