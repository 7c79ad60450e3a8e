#include "panel/trend/recordloader.h"

#include "panel/trend/recordhistory.h"
#include "recording/recordfile.h"
#include "recording/recordinput.h"

#include <QDateTime>
#include <QThread>

namespace Panel
{

RecordLoader::RecordLoader(QObject *parent) : QObject(parent) {}

RecordLoader::~RecordLoader()
{
    if (thread) {
        cancel();
        thread->wait();
        delete thread;
    }
}

bool RecordLoader::start(const QString &path, QString *error)
{
    if (thread) {
        *error = QStringLiteral("another record is being read");
        return false;
    }
    file.close();
    if (!Recording::openRecordInput(path, &file, error))
        return false;
    cancelled = false;
    lastPermille = -1;
    history.reset();
    unitName.clear();
    noteText.clear();
    problem.clear();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    thread = QThread::create([this, nowMs] { read(nowMs); });
    connect(thread, &QThread::finished, this, &RecordLoader::done);
    thread->start(QThread::LowPriority);
    return true;
}

void RecordLoader::cancel()
{
    cancelled = true;
}

// In the reading thread: touches nothing but the file and the results, which the panel reads only once the
// thread has finished.
void RecordLoader::read(qint64 nowMs)
{
    RecordContents contents;
    // A ring of the last maxReadings, its oldest at `oldest` once it is full.
    std::vector<TrendReading> &ring = contents.readings;
    ring.reserve(size_t(qBound<qint64>(1024, file.size() / 40, maxReadings)));
    size_t oldest = 0;
    qint64 dropped = 0;
    int droppedAlarms = 0;
    QString unit;
    Recording::RecordParser parser(
        [&](const Recording::Reading &r) {
            const TrendReading reading{r.timeNs / 1000000, float(r.opticalV), qint16(r.rfLevelPct),
                                       qint16(r.phaseDeg), r.status};
            if (ring.size() < size_t(maxReadings)) {
                ring.push_back(reading);
            } else {
                ring[oldest] = reading;
                oldest = (oldest + 1) % ring.size();
                ++dropped;
            }
            if (r.unit != unit)
                unit = r.unit;
        },
        [&](const Recording::AlarmRecord &alarm) {
            if (contents.alarms.size() >= maxAlarms) {
                contents.alarms.remove(0, maxAlarms / 2);
                droppedAlarms += maxAlarms / 2;
            }
            contents.alarms.append(alarm);
        });
    QString error;
    const bool read = Recording::readRecordInput(file, parser, &error, [this](qint64 done, qint64 size) {
        const int permille = size > 0 ? int(qMin<qint64>(1000, done * 1000 / size)) : 0;
        if (permille != lastPermille.exchange(permille))
            emit progress(permille);
        return !cancelled;
    });
    file.close();
    if (!read) {
        problem = error;
        return;
    }
    std::rotate(ring.begin(), ring.begin() + qint64(oldest), ring.end());
    QStringList notes;
    if (!parser.note().isEmpty())
        notes.append(parser.note());
    if (dropped > 0)
        notes.append(QStringLiteral("only the last %1 readings are kept").arg(maxReadings));
    if (droppedAlarms > 0)
        notes.append(QStringLiteral("only the last %1 alarm records are kept").arg(contents.alarms.size()));
    history = recordHistory(std::move(contents), nowMs, &notes);
    unitName = unit;
    noteText = notes.join(QStringLiteral("; "));
    ok = true;
}

void RecordLoader::done()
{
    thread->deleteLater();
    thread = nullptr;
    const bool succeeded = ok && !cancelled;
    if (!succeeded && problem.isEmpty())
        problem = QStringLiteral("cancelled");
    if (!succeeded)
        history.reset();
    ok = false;
    emit finished(succeeded);
}

} // namespace Panel
