#include "ctl/replytext.h"

#include "protocol/replies.h"
#include "protocol/replyfields.h"
#include "recording/formats.h"
#include "recording/reading.h"
#include "setpoints/setpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace Ctl
{
using SetPoints::findSetPoint;
using SetPoints::SetPoint;

namespace
{

// The fields of a Status reply in order; an empty name marks a field shown as the unit sent it.
const char *const statusFields[] = {"",           "loop",      "beam",     "prop-gain",
                                    "int-gain",   "optical",   "rf-level", "rf-gain",
                                    "phase-gain", "frequency", "",         "amplitude"};

// QJsonObject keeps its keys sorted, so the output follows the alphabet and not the order of
// insertion. Compact form keeps the object on one line.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QString lines(const QList<QPair<QString, QString>> &rows)
{
    QString text;
    // The negative width pads the name on the right to 11 characters, so values start in column
    // 13: "loop" gets 7 spaces of padding and the separator. The value goes in last, so a percent
    // sign in it is not taken for a placeholder.
    for (const auto &row : rows)
        text += QStringLiteral("%1 %2\n").arg(row.first, -11).arg(row.second);
    return text;
}

// "optical" in V becomes optical_v; percent becomes _pct, degrees _deg, MHz _mhz.
QString jsonKey(const SetPoint &setPoint)
{
    QString key = setPoint.name;
    key.replace(QLatin1Char('-'), QLatin1Char('_'));
    // The percent sign is spelled out to keep the key in snake_case: "rf-level" in % gives
    // rf_level_pct. A set point without a unit keeps its bare name.
    if (setPoint.unit == QLatin1String("%"))
        key += QLatin1String("_pct");
    else if (!setPoint.unit.isEmpty())
        key += QLatin1Char('_') + setPoint.unit.toLower();
    return key;
}

QJsonValue jsonValue(const SetPoint &setPoint, qint64 steps)
{
    // A minimum above the maximum marks a set point without a numeric range; its value goes out as
    // the text from describe().
    if (setPoint.minimum > setPoint.maximum)
        return setPoint.describe(steps);
    // Steps count units of the last decimal place: with 2 decimals the scale is 100, and 125 steps
    // become 1.25.
    double scale = 1;
    for (int i = 0; i < setPoint.decimals; ++i)
        scale *= 10;
    return steps / scale;
}

// The raw text of field n (1 is the first after the keyword): up to the next comma or the end byte.
QByteArray rawField(const QByteArray &frame, int n)
{
    Lumatrol::FieldWalk walk(frame);
    for (int i = 0; i < n; ++i) {
        if (!walk.next())
            return QByteArray();
    }
    // The walk now stands at the start of field n. The loop also stops at the end of the frame, so
    // a field with no comma or end byte after it is returned as far as it goes.
    int end = walk.position();
    while (end < frame.size() && frame.at(end) != ',' && frame.at(end) != '\xff')
        ++end;
    return frame.mid(walk.position(), end - walk.position());
}

} // namespace

namespace ReplyText
{

QString identity(const QString &unit, qint64 arrivedNs, bool json)
{
    if (!json)
        return unit + QLatin1Char('\n');
    return jsonText(
        {{QStringLiteral("identity"), unit}, {QStringLiteral("time"), Recording::isoTime(arrivedNs)}});
}

QString status(const QByteArray &frame, qint64 arrivedNs, bool json, int *fieldsRead)
{
    // fieldsRead is set for text and JSON alike, so the caller can tell a short reply from a whole
    // one.
    const Lumatrol::StatusReply reply = Lumatrol::decodeStatusReply(frame);
    *fieldsRead = reply.fieldsRead;

    QList<QPair<QString, QString>> rows;
    QJsonObject object{{QStringLiteral("time"), Recording::isoTime(arrivedNs)}};
    for (int field = 1; field <= 12; ++field) {
        const QString name = QString::fromLatin1(statusFields[field - 1]);
        if (name.isEmpty()) {
            // Fields reach this far only when the reply had them.
            if (field > reply.fieldsRead)
                continue;
            const QString raw = Recording::escapedText(rawField(frame, field));
            rows.append({QStringLiteral("field-%1").arg(field), raw});
            object.insert(QStringLiteral("field_%1").arg(field), raw);
            continue;
        }
        // Each non-empty name in statusFields must be one that findSetPoint knows, because the
        // result is used directly.
        const SetPoint *setPoint = findSetPoint(name);
        const std::optional<qint64> steps = setPoint->reported(reply);
        // A field the reply did not reach is left out of both forms, not shown as zero.
        if (!steps)
            continue;
        rows.append({name, setPoint->describe(*steps)});
        object.insert(jsonKey(*setPoint), jsonValue(*setPoint, *steps));
    }
    return json ? jsonText(object) : lines(rows);
}

QString meas(const Recording::Reading &reading, bool json)
{
    if (json)
        return QString::fromUtf8(Recording::measJson(reading));
    const QString status = Recording::escapedText(QByteArray(1, reading.status));
    return lines({
        {QStringLiteral("status"),
         status + (reading.status == '0' ? QStringLiteral(" (OK)") : QStringLiteral(" (error)"))},
        {QStringLiteral("optical"), QString::asprintf("%.2f V", reading.opticalV)},
        {QStringLiteral("rf-level"), QStringLiteral("%1 %").arg(reading.rfLevelPct)},
        {QStringLiteral("phase"), QStringLiteral("%1 deg").arg(reading.phaseDeg)},
    });
}

} // namespace ReplyText

} // namespace Ctl
