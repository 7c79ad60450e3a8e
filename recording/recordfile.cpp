/*
 * Reads record files back into memory. readRecordFile loads the whole file, and parseRecords
 * splits it into lines and lets the first line that is not blank decide between CSV and JSON
 * lines. A CSV line then goes through csvReading, a JSON line through jsonAlarm and, if that
 * refuses it, jsonReading; all three get their time from parseRecordTime. Times are read to the
 * millisecond, so the nanoseconds kept are multiples of 1000000.
 */
#include "recording/recordfile.h"

#include "recording/formats.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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
    // A string "alarm" and a true or false "active" are what mark an alarm line. A missing "text"
    // or "unit" is no error and leaves that string empty.
    if (!kind.isString() || !active.isBool() ||
        !parseRecordTime(object.value(QLatin1String("time")).toString().toLatin1(), &ms))
        return false;
    alarm->timeNs = ms * 1000000;
    alarm->kind = kind.toString();
    alarm->active = active.toBool();
    alarm->text = object.value(QLatin1String("text")).toString();
    alarm->unit = object.value(QLatin1String("unit")).toString();
    return true;
}

bool jsonReading(const QJsonObject &object, Reading *reading)
{
    qint64 ms = 0;
    const QJsonValue optical = object.value(QLatin1String("optical_v"));
    const QJsonValue rf = object.value(QLatin1String("rf_level_pct"));
    const QJsonValue phase = object.value(QLatin1String("phase_deg"));
    const QJsonValue status = object.value(QLatin1String("status"));
    // isDouble() holds for JSON numbers written without a fraction too, so 2 passes as well as
    // 2.0.
    if (!parseRecordTime(object.value(QLatin1String("time")).toString().toLatin1(), &ms) ||
        !optical.isDouble() || !rf.isDouble() || !phase.isDouble() || !status.isString())
        return false;
    reading->timeNs = ms * 1000000;
    reading->opticalV = optical.toDouble();
    reading->rfLevelPct = rf.toInt();
    reading->phaseDeg = phase.toInt();
    reading->status = statusFrom(status.toString().toLatin1());
    reading->unit = object.value(QLatin1String("unit")).toString();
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

bool parseRecords(const QByteArray &bytes, RecordFile *file, QString *error, int maxReadings)
{
    *file = RecordFile();
    QList<QByteArray> lines = bytes.split('\n');
    // A file ends with a line end; what follows the last one was cut short.
    const bool cutShort = !lines.isEmpty() && !lines.last().isEmpty();
    // split() gives at least one piece, so there is one to remove. "a\nb\n" ends in an empty
    // piece, while "a\nb" loses b, the line that was cut short.
    lines.removeLast();
    int first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty())
        ++first;
    if (first == lines.size()) {
        if (cutShort && !bytes.trimmed().isEmpty()) {
            *error = QStringLiteral("its only line was cut short");
            return false;
        }
        *error = QStringLiteral("it holds no readings");
        return false;
    }

    // A first line that does not open with a brace has to be the CSV header. The choice holds for
    // the whole file; the formats cannot be mixed.
    const bool json = lines[first].trimmed().startsWith('{');
    if (!json) {
        // Trimming both sides lets a header with a Windows line end match.
        const QByteArray header = lines[first].trimmed();
        if (header != headerLine(Format::Csv).trimmed()) {
            *error = QStringLiteral("not a record file: its columns are %1, a record's are %2")
                         .arg(QString::fromUtf8(header.left(120)),
                              QString::fromLatin1(headerLine(Format::Csv).trimmed()));
            return false;
        }
        ++first;
    }

    // A deque drops its oldest reading cheaply, so no more than maxReadings + 1 are held at once.
    // With a limit of 2, readings A, B and C leave B and C, and dropped is 1.
    std::deque<Reading> kept;
    int unreadable = 0;
    int dropped = 0;
    for (int i = first; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (line.isEmpty())
            continue;
        Reading reading;
        if (json) {
            const QJsonDocument document = QJsonDocument::fromJson(line);
            AlarmRecord alarm;
            // Alarms are tried first, as a line without the reading fields would otherwise count
            // as unreadable. They do not count toward maxReadings.
            if (document.isObject() && jsonAlarm(document.object(), &alarm)) {
                file->alarms.append(alarm);
                continue;
            }
            if (!document.isObject() || !jsonReading(document.object(), &reading)) {
                ++unreadable;
                continue;
            }
        } else if (!csvReading(line, &reading)) {
            ++unreadable;
            continue;
        }
        kept.push_back(reading);
        if (int(kept.size()) > maxReadings) {
            kept.pop_front();
            ++dropped;
        }
    }
    // Only unreadable lines with no reading kept make this a failure. A CSV header without rows,
    // or JSON lines holding nothing but alarms, succeeds with an empty list of readings.
    if (kept.empty() && unreadable > 0) {
        *error = json ? QStringLiteral("not a record file: no line reads as a reading")
                      : QStringLiteral("no line reads as a reading");
        return false;
    }

    file->readings = QVector<Reading>(kept.begin(), kept.end());
    if (!file->readings.isEmpty())
        file->unit = file->readings.last().unit;
    QStringList notes;
    if (cutShort)
        notes.append(QStringLiteral("the last line was cut short and is left out"));
    if (unreadable > 0)
        notes.append(QStringLiteral("%1 lines do not read as a reading and are left out").arg(unreadable));
    if (dropped > 0)
        notes.append(QStringLiteral("only the last %1 readings are kept").arg(maxReadings));
    file->note = notes.join(QStringLiteral("; "));
    return true;
}

bool readRecordFile(const QString &path, RecordFile *file, QString *error, int maxReadings)
{
    // Far more than a week of readings at the unit's pace.
    constexpr qint64 maxFileBytes = qint64(1) << 30;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = input.errorString();
        return false;
    }
    // The size is checked before readAll() because the whole file is brought into memory.
    if (input.size() > maxFileBytes) {
        *error = QStringLiteral("larger than 1 GiB: split it first (tail -n, split)");
        return false;
    }
    return parseRecords(input.readAll(), file, error, maxReadings);
}

} // namespace Recording
