#include "recording/formats.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Recording
{

namespace
{

// InfluxDB 1.x reads a backslash as an escape only in front of a character special to the element, and
// keeps every other backslash as it is: a backslash is never doubled, or the database keeps both. A
// backslash in front of an escaped special character stays a backslash of the text ("a\\ b" holds a\ b).
// At the very end of an element a backslash would escape the separator behind it, and no escaping makes
// the database keep one there: the backslashes an element ends with are written as \x5C, the form records
// give a backslash they cannot carry.
QString escaped(const QString &text, const QString &special)
{
    int kept = text.size();
    while (kept > 0 && text.at(kept - 1) == QLatin1Char('\\'))
        --kept;
    QString out;
    out.reserve(text.size() + 8);
    for (int i = 0; i < kept; ++i) {
        const QChar c = text.at(i);
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    for (int i = kept; i < text.size(); ++i)
        out += QLatin1String("\\x5C");
    return out;
}

// Quoted when it holds a separator, a quote or a line break; quotes inside are doubled.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString statusText(const Reading &reading)
{
    return escapedText(QByteArray(1, reading.status));
}

// The unit reports the optical level in hundredths of a volt.
QString volts(double value)
{
    return QString::asprintf("%.2f", value);
}

// The measurement's own keys, as lumatrolctl meas --json prints them.
void insertMeas(QJsonObject *record, const Reading &reading)
{
    record->insert(QStringLiteral("time"), isoTime(reading.timeNs));
    // Two decimals, as the unit reports it, without a binary fraction's tail.
    record->insert(QStringLiteral("optical_v"), volts(reading.opticalV).toDouble());
    record->insert(QStringLiteral("rf_level_pct"), reading.rfLevelPct);
    record->insert(QStringLiteral("phase_deg"), reading.phaseDeg);
    record->insert(QStringLiteral("status"), statusText(reading));
}

// What every record says of its unit, in each format. The identity changes only when the unit answers "?"
// and the name not at all, so this is worked out when they change, not for every reading.
struct UnitParts {
    QString identity;
    QString unitName;
    // In JSON: its name or address, model, firmware and whole identity, each where known.
    QJsonObject json;
    // The tags of a point, in the order InfluxDB sorts them (after an alarm's own): the series is the unit's
    // (its name or address) and model, whatever its firmware. An empty tag value is not allowed, so an
    // unknown one is left out.
    QString tags;
    // The firmware and the whole identity as fields, after the point's own.
    QString fields;
};

const UnitParts &unitParts(const QString &identity, const QString &unitName)
{
    // Empty as made: the parts of a unit with neither identity nor name.
    thread_local UnitParts parts;
    if (identity == parts.identity && unitName == parts.unitName)
        return parts;
    parts = UnitParts{identity, unitName, {}, {}, {}};
    const QString model = modelOf(identity);
    if (!identity.isEmpty()) {
        const QString firmware = firmwareOf(identity);
        parts.json.insert(QStringLiteral("unit"), identity);
        parts.json.insert(QStringLiteral("model"), model);
        parts.json.insert(QStringLiteral("firmware"), firmware);
        parts.fields = QLatin1String(",firmware=\"") + escapeFieldString(firmware) +
                       QLatin1String("\",identity=\"") + escapeFieldString(identity) + QLatin1Char('"');
    }
    if (!unitName.isEmpty())
        parts.json.insert(QStringLiteral("unit_name"), unitName);
    if (!model.isEmpty())
        parts.tags += QLatin1String(",model=") + escapeTag(model);
    if (!unitName.isEmpty())
        parts.tags += QLatin1String(",unit_name=") + escapeTag(unitName);
    return parts;
}

// A JSON record of its kind, beside its unit's keys.
QJsonObject unitRecord(const char *kind, const QString &identity, const QString &unitName)
{
    QJsonObject record = unitParts(identity, unitName).json;
    record.insert(QStringLiteral("kind"), QLatin1String(kind));
    return record;
}

} // namespace

std::optional<Format> formatFromName(const QString &name)
{
    if (name == QLatin1String("csv"))
        return Format::Csv;
    if (name == QLatin1String("jsonl"))
        return Format::JsonLines;
    if (name == QLatin1String("influx"))
        return Format::LineProtocol;
    return std::nullopt;
}

QString formatName(Format format)
{
    switch (format) {
    case Format::Csv:
        return QStringLiteral("csv");
    case Format::JsonLines:
        return QStringLiteral("jsonl");
    case Format::LineProtocol:
        return QStringLiteral("influx");
    }
    return QString();
}

Format formatForPath(const QString &path)
{
    return path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive) ? Format::JsonLines : Format::Csv;
}

QByteArray headerLine(Format format)
{
    return format == Format::Csv ? QByteArrayLiteral("time,optical_v,rf_level_pct,phase_deg,status\n")
                                 : QByteArray();
}

QByteArray recordLine(const Reading &reading, Format format)
{
    switch (format) {
    case Format::Csv:
        return csvLine(reading);
    case Format::JsonLines:
        return jsonLine(reading);
    case Format::LineProtocol:
        return lineProtocolLine(reading);
    }
    return QByteArray();
}

QByteArray alarmLine(const AlarmRecord &alarm, Format format)
{
    switch (format) {
    case Format::Csv:
        return QByteArray();
    case Format::JsonLines: {
        QJsonObject record = unitRecord("alarm", alarm.unit, alarm.unitName);
        record.insert(QStringLiteral("time"), isoTime(alarm.timeNs));
        record.insert(QStringLiteral("alarm"), alarm.kind);
        record.insert(QStringLiteral("active"), alarm.active);
        record.insert(QStringLiteral("text"), alarm.text);
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    case Format::LineProtocol: {
        const UnitParts &unit = unitParts(alarm.unit, alarm.unitName);
        QString line = escapeMeasurement(QLatin1String(alarmMeasurementName));
        // An empty tag value is not allowed.
        if (!alarm.kind.isEmpty())
            line += QLatin1String(",alarm=") + escapeTag(alarm.kind);
        line += unit.tags + QLatin1String(" active=") +
                (alarm.active ? QLatin1String("true") : QLatin1String("false")) + QLatin1String(",text=\"") +
                escapeFieldString(alarm.text) + QLatin1Char('"') + unit.fields + QLatin1Char(' ') +
                QString::number(alarm.timeNs) + QLatin1Char('\n');
        return line.toUtf8();
    }
    }
    return QByteArray();
}

QByteArray settingLine(const SettingRecord &setting, Format format)
{
    switch (format) {
    case Format::Csv:
        return QByteArray();
    case Format::JsonLines: {
        QJsonObject record = unitRecord("setting", setting.unit, setting.unitName);
        record.insert(QStringLiteral("time"), isoTime(setting.timeNs));
        record.insert(QStringLiteral("client"), setting.client);
        record.insert(QStringLiteral("host"), setting.host);
        record.insert(QStringLiteral("line"), setting.line);
        record.insert(QStringLiteral("setting"), setting.setting);
        record.insert(QStringLiteral("before"), setting.before);
        record.insert(QStringLiteral("after"), setting.after);
        if (!setting.refused.isEmpty())
            record.insert(QStringLiteral("refused"), setting.refused);
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    case Format::LineProtocol: {
        const UnitParts &unit = unitParts(setting.unit, setting.unitName);
        QString line = escapeMeasurement(QLatin1String(settingMeasurementName)) + QLatin1String(",host=") +
                       escapeTag(setting.host) + unit.tags;
        if (!setting.setting.isEmpty())
            line += QLatin1String(",setting=") + escapeTag(setting.setting);
        const auto field = [](const char *key, const QString &value) {
            return QLatin1String(key) + QLatin1String("=\"") + escapeFieldString(value) + QLatin1Char('"');
        };
        line += QLatin1Char(' ') + field("client", setting.client) + QLatin1Char(',') +
                field("line", setting.line) + QLatin1Char(',') + field("before", setting.before) +
                QLatin1Char(',') + field("after", setting.after);
        if (!setting.refused.isEmpty())
            line += QLatin1Char(',') + field("refused", setting.refused);
        line += unit.fields + QLatin1Char(' ') + QString::number(setting.timeNs) + QLatin1Char('\n');
        return line.toUtf8();
    }
    }
    return QByteArray();
}

QByteArray csvLine(const Reading &reading)
{
    const QString line = isoTime(reading.timeNs) + QLatin1Char(',') + volts(reading.opticalV) +
                         QLatin1Char(',') + QString::number(reading.rfLevelPct) + QLatin1Char(',') +
                         QString::number(reading.phaseDeg) + QLatin1Char(',') +
                         csvField(statusText(reading)) + QLatin1Char('\n');
    return line.toUtf8();
}

QByteArray measJson(const Reading &reading)
{
    QJsonObject record;
    insertMeas(&record, reading);
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray jsonLine(const Reading &reading)
{
    QJsonObject record = unitRecord("reading", reading.unit, reading.unitName);
    insertMeas(&record, reading);
    record.insert(QStringLiteral("status_code"), statusCode(reading.status));
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray lineProtocolLine(const Reading &reading)
{
    const UnitParts &unit = unitParts(reading.unit, reading.unitName);
    const QString line =
        escapeMeasurement(QLatin1String(measurementName)) + unit.tags + QLatin1String(" optical_v=") +
        volts(reading.opticalV) + QLatin1String(",rf_level_pct=") + QString::number(reading.rfLevelPct) +
        QLatin1String("i,phase_deg=") + QString::number(reading.phaseDeg) + QLatin1String("i,status=\"") +
        escapeFieldString(statusText(reading)) + QLatin1String("\",status_code=") +
        QString::number(statusCode(reading.status)) + QLatin1Char('i') + unit.fields + QLatin1Char(' ') +
        QString::number(reading.timeNs) + QLatin1Char('\n');
    return line.toUtf8();
}

QString escapeMeasurement(const QString &text)
{
    return escaped(text, QStringLiteral(", "));
}

QString escapeTag(const QString &text)
{
    return escaped(text, QStringLiteral(",= "));
}

QString escapeFieldString(const QString &text)
{
    // In a string field the backslash is always an escape.
    QString out = text;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("\""), QLatin1String("\\\""));
    return out;
}

} // namespace Recording
