#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace Lumatrol
{
struct StatusReply;
}

namespace SetPoints
{

// The unit's settings kept in a file, to restore or compare later; every program reads and writes the same
// file (lumatrolctl's snapshot, restore and diff, the panel's Save and Restore, the Python module). One JSON
// object, keys sorted, indented by four spaces, ended by a line break:
//   "format": "lumatrol-settings 1"
//   "unit": the unit's identification, as the panel's title shows it
//   "time": when the settings were read, ISO 8601 UTC with milliseconds
//   "settings": every setting the unit's Status reply carries, by lumatrolctl set's names, each as text in
//               the control's units ("2.50", "80.000", "closed")
//   "not-read-back": the phase and tune set points, which the unit does not report: the value the panel last
//               sent, or null when it is not known (a snapshot taken by lumatrolctl)
struct Snapshot {
    QString unit;
    QDateTime time;
    QMap<QString, qint64> settings;                   // in steps, by name
    QMap<QString, std::optional<qint64>> notReadBack; // phase and tune
};

// The settings the Status reply carries, and those it does not, by name, in the table's order.
QStringList readBackSettings();
QStringList notReadBackSettings();

// The settings a Status reply reports; a reply cut short reports fewer.
Snapshot snapshotOf(const QString &unit, const Lumatrol::StatusReply &status, const QDateTime &time);
QByteArray snapshotJson(const Snapshot &snapshot);

// A snapshot file, checked whole: any value its setting would not take refuses the file (outOfRange), as
// does anything else that is not as written above, with a one-line problem naming it.
struct SnapshotFile {
    std::optional<Snapshot> snapshot;
    QString problem;
    bool outOfRange = false;
};
constexpr qint64 snapshotFileLimitBytes = 64 * 1024;
SnapshotFile readSnapshot(const QByteArray &json);

// A line that brings one setting of the unit to the snapshot's value.
struct RestoreLine {
    QString setting;
    QString line;
};

// The lines that bring the unit from its settings (status) to the snapshot's, none for a setting it has
// already; the phase and tune set points go whenever the snapshot knows them. The order keeps the unit from
// passing through a state stronger than both the old and the new one: first every setting that drives the
// RF output or the loop (optical, RF level and gain, amplitude, the three gains) and goes down; then
// frequency, phase, beam and tune; then the loop mode, so the loop closes (or opens) with its new gains,
// set point and RF gain already in place; last every driving setting that goes up.
QVector<RestoreLine> restorePlan(const Snapshot &snapshot, const Lumatrol::StatusReply &status);

// A setting where the unit and the snapshot differ by more than the tolerance (in steps, by name; 0 unless
// given). Only settings the Status reply carries are compared; one the reply did not reach differs.
struct Difference {
    QString setting;
    QString inFile; // as the setting describes it: "2.50 V"
    QString onUnit; // or "not reported"
};
QVector<Difference> differences(const Snapshot &snapshot, const Lumatrol::StatusReply &status,
                                const QMap<QString, qint64> &tolerances = {});
// "optical: file 2.50 V, unit 2.60 V"
QString differenceLine(const Difference &difference);

} // namespace SetPoints
