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
QJsonObject measObject(const Reading &reading)
{
    return {
        {QStringLiteral("time"), isoTime(reading.timeNs)},
        // Two decimals, as the unit reports it, without a binary fraction's tail.
        {QStringLiteral("optical_v"), volts(reading.opticalV).toDouble()},
        {QStringLiteral("rf_level_pct"), reading.rfLevelPct},
        {QStringLiteral("phase_deg"), reading.phaseDeg},
        {QStringLiteral("status"), statusText(reading)},
    };
}

// Which unit a record is of, in JSON: its name or address, model, firmware and whole identity, each where
// known.
void insertUnit(QJsonObject *record, const QString &identity, const QString &unitName)
{
    if (!identity.isEmpty()) {
        record->insert(QStringLiteral("unit"), identity);
        record->insert(QStringLiteral("model"), modelOf(identity));
        record->insert(QStringLiteral("firmware"), firmwareOf(identity));
    }
    if (!unitName.isEmpty())
        record->insert(QStringLiteral("unit_name"), unitName);
}

// The tags of a point, in the order InfluxDB sorts them: the series is the unit's (its name or address) and
// model, whatever its firmware. An empty tag value is not allowed, so an unknown one is left out.
QString unitTags(const QString &identity, const QString &unitName, const QString &alarmKind = QString())
{
    QString tags;
    if (!alarmKind.isEmpty())
        tags += QLatin1String(",alarm=") + escapeTag(alarmKind);
    const QString model = modelOf(identity);
    if (!model.isEmpty())
        tags += QLatin1String(",model=") + escapeTag(model);
    if (!unitName.isEmpty())
        tags += QLatin1String(",unit_name=") + escapeTag(unitName);
    return tags;
}

// The firmware and the whole identity as fields, after the point's own.
QString identityFields(const QString &identity)
{
    if (identity.isEmpty())
        return QString();
    return QLatin1String(",firmware=\"") + escapeFieldString(firmwareOf(identity)) +
           QLatin1String("\",identity=\"") + escapeFieldString(identity) + QLatin1Char('"');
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
        QJsonObject record{
            {QStringLiteral("kind"), QStringLiteral("alarm")},
            {QStringLiteral("time"), isoTime(alarm.timeNs)},
            {QStringLiteral("alarm"), alarm.kind},
            {QStringLiteral("active"), alarm.active},
            {QStringLiteral("text"), alarm.text},
        };
        insertUnit(&record, alarm.unit, alarm.unitName);
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    case Format::LineProtocol: {
        const QString line = escapeMeasurement(QLatin1String(alarmMeasurementName)) +
                             unitTags(alarm.unit, alarm.unitName, alarm.kind) + QLatin1String(" active=") +
                             (alarm.active ? QLatin1String("true") : QLatin1String("false")) +
                             QLatin1String(",text=\"") + escapeFieldString(alarm.text) + QLatin1Char('"') +
                             identityFields(alarm.unit) + QLatin1Char(' ') + QString::number(alarm.timeNs) +
                             QLatin1Char('\n');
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
        QJsonObject record{
            {QStringLiteral("kind"), QStringLiteral("setting")},
            {QStringLiteral("time"), isoTime(setting.timeNs)},
            {QStringLiteral("client"), setting.client},
            {QStringLiteral("host"), setting.host},
            {QStringLiteral("line"), setting.line},
            {QStringLiteral("setting"), setting.setting},
            {QStringLiteral("before"), setting.before},
            {QStringLiteral("after"), setting.after},
        };
        if (!setting.refused.isEmpty())
            record.insert(QStringLiteral("refused"), setting.refused);
        insertUnit(&record, setting.unit, setting.unitName);
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    case Format::LineProtocol: {
        QString line = escapeMeasurement(QLatin1String(settingMeasurementName)) + QLatin1String(",host=") +
                       escapeTag(setting.host) + unitTags(setting.unit, setting.unitName);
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
        line += identityFields(setting.unit) + QLatin1Char(' ') + QString::number(setting.timeNs) +
                QLatin1Char('\n');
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
    return QJsonDocument(measObject(reading)).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray jsonLine(const Reading &reading)
{
    QJsonObject record = measObject(reading);
    record.insert(QStringLiteral("kind"), QStringLiteral("reading"));
    record.insert(QStringLiteral("status_code"), statusCode(reading.status));
    insertUnit(&record, reading.unit, reading.unitName);
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray lineProtocolLine(const Reading &reading)
{
    const QString line =
        escapeMeasurement(QLatin1String(measurementName)) + unitTags(reading.unit, reading.unitName) +
        QLatin1String(" optical_v=") + volts(reading.opticalV) + QLatin1String(",rf_level_pct=") +
        QString::number(reading.rfLevelPct) + QLatin1String("i,phase_deg=") +
        QString::number(reading.phaseDeg) + QLatin1String("i,status=\"") +
        escapeFieldString(statusText(reading)) + QLatin1String("\",status_code=") +
        QString::number(statusCode(reading.status)) + QLatin1Char('i') + identityFields(reading.unit) +
        QLatin1Char(' ') + QString::number(reading.timeNs) + QLatin1Char('\n');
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
