#pragma once

#include <QString>
#include <QVector>

#include <QtGlobal>

// Small measuring helpers shared by the benchmarks. Figures are printed, never judged by a test.
namespace Bench
{

// CLOCK_MONOTONIC in nanoseconds: one clock for every process on the machine.
qint64 monotonicNs();
// CPU time (user + system) of the whole process, in nanoseconds.
qint64 processCpuNs();
// Peak resident set (VmHWM) of this process in KiB, or -1 when /proc is not readable.
qint64 peakRssKiB();
// Resident set now (VmRSS) of this process in KiB, or -1 when /proc is not readable.
qint64 rssKiB();

double median(QVector<double> values);

// One row of the figures table: what was measured, its value, the floor it is compared with, and the target.
// A target of 0 means none; the ratio is value / floor.
void printRow(const QString &figure, double value, double floor, const QString &unit, const QString &target,
              bool met);
void printNote(const QString &text);

} // namespace Bench
