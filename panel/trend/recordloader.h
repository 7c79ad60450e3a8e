#pragma once

#include "panel/telemetry/history.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace Panel
{

// Reads a record file in a thread of its own, so that the panel polls the unit and watches its alarms all the
// while, and keeps no more of it than the trend shows: the last maxReadings readings, in the history's small
// form, and the last maxAlarms alarm records. One file at a time.
class RecordLoader : public QObject
{
    Q_OBJECT

public:
    // A week of readings at the unit's pace.
    static constexpr int maxReadings = 7 * 864000;
    static constexpr int maxAlarms = 100000;

    explicit RecordLoader(QObject *parent = nullptr);
    ~RecordLoader() override;

    // Opens path and starts reading it; false, with *error, when it cannot be opened or is no file (then
    // nothing starts), or while another is being read.
    bool start(const QString &path, QString *error);
    // Stops the reading; finished(false) follows, with error() "cancelled".
    void cancel();
    bool isReading() const { return thread != nullptr; }

    // After finished(true): the history read, once, and its unit and note (what was left out); after
    // finished(false): why.
    std::unique_ptr<History> takeHistory() { return std::move(history); }
    QString unit() const { return unitName; }
    QString note() const { return noteText; }
    QString error() const { return problem; }

signals:
    // Thousandths of the file read so far.
    void progress(int permille);
    void finished(bool ok);

private:
    void read(qint64 nowMs);
    void done();

    QFile file;
    QThread *thread = nullptr;
    std::atomic_bool cancelled{false};
    std::atomic_int lastPermille{-1};
    bool ok = false;
    std::unique_ptr<History> history;
    QString unitName;
    QString noteText;
    QString problem;
};

} // namespace Panel
