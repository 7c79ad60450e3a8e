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
            {QStringLiteral("time"), isoTime(alarm.timeNs)},
            {QStringLiteral("alarm"), alarm.kind},
            {QStringLiteral("active"), alarm.active},
            {QStringLiteral("text"), alarm.text},
        };
        if (!alarm.unit.isEmpty())
            record.insert(QStringLiteral("unit"), alarm.unit);
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    case Format::LineProtocol: {
        QString line = escapeMeasurement(QLatin1String(alarmMeasurementName));
        if (!alarm.unit.isEmpty())
            line += QLatin1String(",unit=") + escapeTag(alarm.unit);
        line += QLatin1String(",alarm=") + escapeTag(alarm.kind) + QLatin1String(" active=") +
                (alarm.active ? QLatin1String("true") : QLatin1String("false")) + QLatin1String(",text=\"") +
                escapeFieldString(alarm.text) + QLatin1String("\" ") + QString::number(alarm.timeNs) +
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
        if (!setting.unit.isEmpty())
            record.insert(QStringLiteral("unit"), setting.unit);
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    case Format::LineProtocol: {
        QString line = escapeMeasurement(QLatin1String(settingMeasurementName));
        if (!setting.unit.isEmpty())
            line += QLatin1String(",unit=") + escapeTag(setting.unit);
        line += QLatin1String(",host=") + escapeTag(setting.host);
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
        line += QLatin1Char(' ') + QString::number(setting.timeNs) + QLatin1Char('\n');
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

QByteArray jsonLine(const Reading &reading)
{
    QJsonObject record{
        {QStringLiteral("time"), isoTime(reading.timeNs)},
        // Two decimals, as the unit reports it, without a binary fraction's tail.
        {QStringLiteral("optical_v"), volts(reading.opticalV).toDouble()},
        {QStringLiteral("rf_level_pct"), reading.rfLevelPct},
        {QStringLiteral("phase_deg"), reading.phaseDeg},
        {QStringLiteral("status"), statusText(reading)},
    };
    if (!reading.unit.isEmpty())
        record.insert(QStringLiteral("unit"), reading.unit);
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray lineProtocolLine(const Reading &reading)
{
    QString line = escapeMeasurement(QLatin1String(measurementName));
    // An empty tag value is not allowed: a unit not yet known has no tag.
    if (!reading.unit.isEmpty())
        line += QLatin1String(",unit=") + escapeTag(reading.unit);
    line += QLatin1String(" optical_v=") + volts(reading.opticalV) + QLatin1String(",rf_level_pct=") +
            QString::number(reading.rfLevelPct) + QLatin1String("i,phase_deg=") +
            QString::number(reading.phaseDeg) + QLatin1String("i,status=\"") +
            escapeFieldString(statusText(reading)) + QLatin1String("\" ") + QString::number(reading.timeNs) +
            QLatin1Char('\n');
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
