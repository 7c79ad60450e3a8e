#pragma once

#include "recording/reading.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The three ways a reading is written down, one line per reading, each line ended by LF:
//   CSV          time,optical_v,rf_level_pct,phase_deg,status   (after one header line)
//   JSON lines   {"firmware":"1.2.3","kind":"reading","model":"LUMA100","optical_v":2.45,"phase_deg":90,
//                "rf_level_pct":67,"status":"0","status_code":0,"time":"...","unit":"LUMA100 FW 1.2.3",
//                "unit_name":"10.0.5.20:2101"}
//   InfluxDB     lumatrol,model=LUMA100,unit_name=10.0.5.20:2101
//   optical_v=2.45,rf_level_pct=67i,phase_deg=90i,
//                status="0",status_code=0i,firmware="1.2.3",identity="LUMA100 FW 1.2.3" <ns>
// Times are ISO 8601 UTC with milliseconds, except in line protocol, whose timestamp is the reading's time in
// nanoseconds since the epoch. The status byte is text (see escapedText) and a number (see statusCode); what
// of the unit is not known (its identity before it answered, a name) is left out. Every JSON line says what
// it is: "kind" is "reading" or "alarm".
namespace Recording
{

enum class Format { Csv, JsonLines, LineProtocol };

// "csv", "jsonl" or "influx".
std::optional<Format> formatFromName(const QString &name);
QString formatName(Format format);
// JSON lines for a path ending in ".jsonl", CSV for any other.
Format formatForPath(const QString &path);

// The line a file in this format starts with, or an empty array for a format without one.
QByteArray headerLine(Format format);
QByteArray recordLine(const Reading &reading, Format format);

// An alarm in a record file of this format: a JSON line
// {"kind":"alarm","alarm":..,"active":..,"text":..,"time":.., and the unit's keys}, a line protocol point of
// measurement lumatrol_alarm (tags alarm, model and unit_name; fields active, text, firmware and identity),
// or nothing for CSV.
QByteArray alarmLine(const AlarmRecord &alarm, Format format);

// A setting record: a JSON line
// {"kind":"setting","client":..,"host":..,"line":..,"setting":..,"before":..,"after":..,"refused":..,"time":..}
// and the unit's keys as a reading has them ("refused" only for a refused line), a line protocol point of
// measurement lumatrol_setting (tags host and setting beside the unit's; string fields client, line, before,
// after and refused), or nothing for CSV.
QByteArray settingLine(const SettingRecord &setting, Format format);

QByteArray csvLine(const Reading &reading);
QByteArray jsonLine(const Reading &reading);
// One measurement as lumatrolctl meas --json prints it and the Python module's as_json() gives it: the
// reading's own five keys (time, optical_v, rf_level_pct, phase_deg, status), without a record's kind, number
// or unit.
QByteArray measJson(const Reading &reading);
QByteArray lineProtocolLine(const Reading &reading);

// Line protocol's escaping (InfluxDB 1.x): a measurement escapes commas and spaces; a tag key, tag value or
// field key also equals signs; a string field value double quotes and backslashes. In a measurement or tag a
// backslash stays as it is, so the database keeps exactly the text, with one exception: line protocol cannot
// carry a backslash at the end of a tag, so the backslashes a text ends with are written as \x5C there.
QString escapeMeasurement(const QString &text);
QString escapeTag(const QString &text);
QString escapeFieldString(const QString &text);

// The measurements line protocol records go to.
constexpr char measurementName[] = "lumatrol";
constexpr char alarmMeasurementName[] = "lumatrol_alarm";
constexpr char settingMeasurementName[] = "lumatrol_setting";

} // namespace Recording
