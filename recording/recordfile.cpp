#include "recording/recordfile.h"

#include "recording/formats.h"
#include "recording/recordinput.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <deque>

namespace Recording
{

namespace
{
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
qint64 daysFromCivil(int year, int month, int day)
{
    // Years are counted from March so that a leap day falls at the end: 2024-02-29 belongs to year
    // 2023 here.
    year -= month <= 2;
    // Division in C++ rounds toward zero; taking off 399 first makes a negative year round down,
    // which keeps yearOfEra within 0 to 399.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = int(year - era * 400);
    // Day 0 is 1 March, which makes 1 January day (153 * 10 + 2) / 5 = 306.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    // For that date era 4 and dayOfEra 135080 add up to 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

// Reads exactly count characters with no check for the end of the text, so the caller must know
// they are there. *value is written only on success.
bool digits(const char *text, int count, int *value)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// \xNN back to the byte, as escapedText wrote it.
char statusFrom(const QByteArray &text)
{
    // The four characters \x07 give byte 7, and a single character stands for itself. Anything
    // else gives '\0', which both callers take as an unreadable status.
    if (text.size() == 4 && text.startsWith("\\x")) {
        bool ok = false;
        const int byte = text.mid(2).toInt(&ok, 16);
        if (ok)
            return char(byte);
    }
    return text.size() == 1 ? text.at(0) : '\0';
}

// One CSV line split at its commas; a field in double quotes may hold commas and doubled quotes.
QList<QByteArray> csvFields(const QByteArray &line)
{
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (quoted) {
            // Inside quotes a doubled quote is one quote character, so "a""b" in the file gives
            // a"b. This test must come before the one for a closing quote.
            if (c == '"' && i + 1 < line.size() && line.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // No comma follows the last field, so it is added here, even when empty: "a," gives two
    // fields.
    fields.append(field);
    return fields;
}

bool csvReading(const QByteArray &line, Reading *reading)
{
    // The five columns are time, optical level, RF level, phase and status. None names the unit,
    // so a reading from CSV keeps an empty one.
    const QList<QByteArray> fields = csvFields(line);
    if (fields.size() != 5)
        return false;
    qint64 ms = 0;
    bool okOptical = false, okRf = false, okPhase = false;
    reading->opticalV = fields[1].toDouble(&okOptical);
    reading->rfLevelPct = fields[2].toInt(&okRf);
    reading->phaseDeg = fields[3].toInt(&okPhase);
    reading->status = statusFrom(fields[4]);
    // The reading is already partly filled when this fails, so the caller must discard it on
    // false.
    if (!parseRecordTime(fields[0], &ms) || !okOptical || !okRf || !okPhase || reading->status == '\0')
        return false;
    reading->timeNs = ms * 1000000;
    return true;
}

// An alarm line as the hub writes it beside its readings.
bool jsonAlarm(const QJsonObject &object, AlarmRecord *alarm)
{
    qint64 ms = 0;
    const QJsonValue kind = object.value(QLatin1String("alarm"));
    const QJsonValue active = object.value(QLatin1String("active"));
    if (!kind.isString() || !active.isBool() ||
        !parseRecordTime(object.value(QLatin1String("time")).toString().toLatin1(), &ms))
        return false;
    alarm->timeNs = ms * 1000000;
    alarm->kind = kind.toString();
    alarm->active = active.toBool();
    alarm->text = object.value(QLatin1String("text")).toString();
    alarm->unit = object.value(QLatin1String("unit")).toString();
    alarm->unitName = object.value(QLatin1String("unit_name")).toString();
    return true;
}

bool jsonReading(const QJsonObject &object, Reading *reading)
{
    qint64 ms = 0;
    const QJsonValue optical = object.value(QLatin1String("optical_v"));
    const QJsonValue rf = object.value(QLatin1String("rf_level_pct"));
    const QJsonValue phase = object.value(QLatin1String("phase_deg"));
    const QJsonValue status = object.value(QLatin1String("status"));
    if (!parseRecordTime(object.value(QLatin1String("time")).toString().toLatin1(), &ms) ||
        !optical.isDouble() || !rf.isDouble() || !phase.isDouble() || !status.isString())
        return false;
    reading->timeNs = ms * 1000000;
    reading->opticalV = optical.toDouble();
    reading->rfLevelPct = rf.toInt();
    reading->phaseDeg = phase.toInt();
    reading->status = statusFrom(status.toString().toLatin1());
    reading->unit = object.value(QLatin1String("unit")).toString();
    reading->unitName = object.value(QLatin1String("unit_name")).toString();
    return reading->status != '\0';
}
} // namespace

bool parseRecordTime(const QByteArray &text, qint64 *ms)
{
    // The records' own form, read by hand: a day of readings holds most of a million of them.
    const char *t = text.constData();
    int year, month, day, hour, minute, second, millisecond;
    // The order of these tests matters. The length comes first so that no index runs past the
    // text, and digits() fills each number before its range is tested. A second of 60 is let
    // through for leap seconds and counts as the start of the next minute.
    if (text.size() == 24 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && t[16] == ':' &&
        t[19] == '.' && t[23] == 'Z' && digits(t, 4, &year) && digits(t + 5, 2, &month) &&
        digits(t + 8, 2, &day) && digits(t + 11, 2, &hour) && digits(t + 14, 2, &minute) &&
        digits(t + 17, 2, &second) && digits(t + 20, 3, &millisecond) && month >= 1 && month <= 12 &&
        day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 61) {
        *ms = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 + second * 1000 +
              millisecond;
        return true;
    }
    // Other ISO forms, such as one ending in +01:00, take this slower way. A time without a zone
    // comes out as local time and is refused, since its meaning would depend on the computer
    // reading it.
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return false;
    *ms = time.toMSecsSinceEpoch();
    return true;
}

namespace
{
// No reading line comes near this; a longer one is skipped without being held.
constexpr int maxLineBytes = 64 * 1024;
const QString overlongFirstLine =
    QStringLiteral("not a record file: its first line is longer than any record's");

bool isPrintableText(const QByteArray &line)
{
    for (const char c : line) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            return false;
    }
    return QString::fromUtf8(line).toUtf8() == line;
}

// A first line that is no record's header, in words that fit on one line of the trend window.
QString foreignHeader(const QByteArray &header)
{
    if (!isPrintableText(header))
        return QStringLiteral("not a record file: its first line is not text");
    const QString columns = QString::fromUtf8(header);
    return QStringLiteral("not a record file: its columns are %1, a record's are %2")
        .arg(columns.size() > 60 ? columns.left(60) + QStringLiteral("...") : columns,
             QString::fromLatin1(headerLine(Format::Csv).trimmed()));
}
} // namespace

RecordParser::RecordParser(ReadingSink onReading, AlarmSink onAlarm)
    : onReading(std::move(onReading)), onAlarm(std::move(onAlarm))
{
}

bool RecordParser::add(const char *bytes, qint64 size)
{
    if (!problem.isEmpty())
        return false;
    const char *end = bytes + size;
    while (bytes < end) {
        const char *lineEnd = static_cast<const char *>(memchr(bytes, '\n', size_t(end - bytes)));
        const char *partEnd = lineEnd ? lineEnd : end;
        if (!overlong) {
            if (pending.size() + (partEnd - bytes) > maxLineBytes) {
                overlong = true;
                pending.clear();
            } else {
                pending.append(bytes, int(partEnd - bytes));
            }
        }
        if (!lineEnd)
            break;
        bytes = lineEnd + 1;
        if (overlong) {
            if (kind == Kind::Unknown) {
                problem = overlongFirstLine;
                return false;
            }
            ++unreadable;
            overlong = false;
            continue;
        }
        const bool read = addLine(pending);
        pending.clear();
        if (!read)
            return false;
    }
    return true;
}

bool RecordParser::addLine(const QByteArray &rawLine)
{
    const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
    if (kind == Kind::Unknown) {
        const QByteArray first = line.trimmed();
        if (first.isEmpty())
            return true;
        if (first.startsWith('{')) {
            kind = Kind::Json;
        } else if (first == headerLine(Format::Csv).trimmed()) {
            kind = Kind::Csv;
            return true;
        } else {
            problem = foreignHeader(first);
            return false;
        }
    }
    if (line.isEmpty())
        return true;
    Reading reading;
    if (kind == Kind::Json) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        AlarmRecord alarm;
        if (document.isObject() && jsonAlarm(document.object(), &alarm)) {
            onAlarm(alarm);
            return true;
        }
        // The hub's audit of a setting line: no reading, and nothing the trend shows.
        if (document.isObject() && document.object().value(QLatin1String("kind")) == QLatin1String("setting"))
            return true;
        if (!document.isObject() || !jsonReading(document.object(), &reading)) {
            ++unreadable;
            return true;
        }
    } else if (!csvReading(line, &reading)) {
        ++unreadable;
        return true;
    }
    if (!std::isfinite(reading.opticalV) || std::fabs(reading.opticalV) > plausibleOpticalV) {
        reading.opticalV = qQNaN();
        ++gaps;
    }
    const auto clip = [this](int value) {
        if (value >= -plausibleWhole && value <= plausibleWhole)
            return value;
        ++clipped;
        return qBound(-plausibleWhole, value, plausibleWhole);
    };
    reading.rfLevelPct = clip(reading.rfLevelPct);
    reading.phaseDeg = clip(reading.phaseDeg);
    ++readingCount;
    onReading(reading);
    return true;
}

bool RecordParser::finish()
{
    if (!problem.isEmpty())
        return false;
    // A file ends with a line end; what follows the last one was cut short.
    cutShort = overlong || !pending.isEmpty();
    if (kind == Kind::Unknown) {
        problem = cutShort && !pending.trimmed().isEmpty() ? QStringLiteral("its only line was cut short")
                  : overlong                               ? overlongFirstLine
                                                           : QStringLiteral("it holds no readings");
        return false;
    }
    if (readingCount == 0 && unreadable > 0) {
        problem = kind == Kind::Json ? QStringLiteral("not a record file: no line reads as a reading")
                                     : QStringLiteral("no line reads as a reading");
        return false;
    }
    return true;
}

QString RecordParser::note() const
{
    QStringList notes;
    if (cutShort)
        notes.append(QStringLiteral("the last line was cut short and is left out"));
    if (unreadable > 0)
        notes.append(QStringLiteral("%1 lines do not read as a reading and are left out").arg(unreadable));
    if (gaps > 0)
        notes.append(QStringLiteral("%1 readings with an optical level that is not a number or beyond "
                                    "+-%2 V are shown as gaps")
                         .arg(gaps)
                         .arg(plausibleOpticalV));
    if (clipped > 0)
        notes.append(QStringLiteral("%1 RF levels or phases beyond +-%2 are clipped to it")
                         .arg(clipped)
                         .arg(plausibleWhole));
    return notes.join(QStringLiteral("; "));
}

namespace
{
// Keeps the last maxReadings readings and every alarm of a parser's into a RecordFile.
struct RecordCollector {
    explicit RecordCollector(int maxReadings)
        : maxReadings(maxReadings),
          parser([this](const Reading &r) { keep(r); }, [this](const AlarmRecord &a) { alarms.append(a); })
    {
    }

    void keep(const Reading &reading)
    {
        kept.push_back(reading);
        if (int(kept.size()) > maxReadings) {
            kept.pop_front();
            ++dropped;
        }
    }

    void fill(RecordFile *file) const
    {
        file->readings = QVector<Reading>(kept.begin(), kept.end());
        file->alarms = alarms;
        if (!file->readings.isEmpty())
            file->unit = file->readings.last().unit;
        QStringList notes;
        if (!parser.note().isEmpty())
            notes.append(parser.note());
        if (dropped > 0)
            notes.append(QStringLiteral("only the last %1 readings are kept").arg(maxReadings));
        file->note = notes.join(QStringLiteral("; "));
    }

    int maxReadings;
    std::deque<Reading> kept;
    QVector<AlarmRecord> alarms;
    int dropped = 0;
    RecordParser parser;
};
} // namespace

bool parseRecords(const QByteArray &bytes, RecordFile *file, QString *error, int maxReadings)
{
    *file = RecordFile();
    RecordCollector collector(maxReadings);
    if (!collector.parser.add(bytes.constData(), bytes.size()) || !collector.parser.finish()) {
        *error = collector.parser.error();
        return false;
    }
    collector.fill(file);
    return true;
}

bool readRecordFile(const QString &path, RecordFile *file, QString *error, int maxReadings)
{
    *file = RecordFile();
    QFile input;
    RecordCollector collector(maxReadings);
    if (!openRecordInput(path, &input, error) || !readRecordInput(input, collector.parser, error))
        return false;
    collector.fill(file);
    return true;
}

} // namespace Recording
