#include "setpoints/snapshot.h"

#include "protocol/replies.h"
#include "setpoints/setpoints.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace SetPoints
{

namespace
{
const QString formatName = QStringLiteral("lumatrol-settings 1");

// What goes first when it goes down, and last when it goes up.
const QStringList drivingSettings = {"optical",   "rf-level", "rf-gain",   "amplitude",
                                     "prop-gain", "int-gain", "phase-gain"};

// A value as the file holds it: text, or for a hand-written file a JSON number.
std::optional<QString> valueTextOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return std::nullopt;
}

SnapshotFile refused(const QString &problem, bool outOfRange = false)
{
    SnapshotFile file;
    file.problem = problem;
    file.outOfRange = outOfRange;
    return file;
}

// The value's steps, or a problem naming the setting.
std::optional<qint64> stepsOf(const SetPoint &setPoint, const QJsonValue &value, QString *problem,
                              bool *range)
{
    const std::optional<QString> text = valueTextOf(value);
    if (!text) {
        *problem = QStringLiteral("%1: not a value (give it as text, e.g. \"%2\")")
                       .arg(setPoint.name, setPoint.valueText(setPoint.minimum <= setPoint.maximum
                                                                  ? setPoint.minimum
                                                                  : setPoint.wordSteps.first()));
        return std::nullopt;
    }
    const SetValue parsed = parseSetValue(setPoint, *text);
    if (parsed.problem == SetValue::Problem::None)
        return parsed.steps;
    *range = true;
    *problem =
        parsed.problem == SetValue::Problem::OutOfRange
            ? QStringLiteral("%1: %2 is out of range: %3").arg(setPoint.name, *text, setPoint.rangeText())
            : QStringLiteral("%1: \"%2\" is not a value it takes: %3")
                  .arg(setPoint.name, *text, setPoint.rangeText());
    return std::nullopt;
}
} // namespace

QStringList readBackSettings()
{
    QStringList names;
    for (const SetPoint &setPoint : setPoints()) {
        if (setPoint.verifiable())
            names << setPoint.name;
    }
    return names;
}

QStringList notReadBackSettings()
{
    QStringList names;
    for (const SetPoint &setPoint : setPoints()) {
        if (!setPoint.verifiable())
            names << setPoint.name;
    }
    return names;
}

Snapshot snapshotOf(const QString &unit, const Lumatrol::StatusReply &status, const QDateTime &time)
{
    Snapshot snapshot;
    snapshot.unit = unit;
    snapshot.time = time.toUTC();
    for (const SetPoint &setPoint : setPoints()) {
        if (!setPoint.verifiable())
            snapshot.notReadBack.insert(setPoint.name, std::nullopt);
        else if (const std::optional<qint64> steps = setPoint.reported(status))
            snapshot.settings.insert(setPoint.name, *steps);
    }
    return snapshot;
}

QByteArray snapshotJson(const Snapshot &snapshot)
{
    QJsonObject settings;
    for (auto it = snapshot.settings.cbegin(); it != snapshot.settings.cend(); ++it)
        settings.insert(it.key(), findSetPoint(it.key())->valueText(it.value()));
    QJsonObject notReadBack;
    for (auto it = snapshot.notReadBack.cbegin(); it != snapshot.notReadBack.cend(); ++it)
        notReadBack.insert(it.key(), it.value() ? QJsonValue(findSetPoint(it.key())->valueText(*it.value()))
                                                : QJsonValue());
    const QJsonObject root{
        {QStringLiteral("format"), formatName},
        {QStringLiteral("unit"), snapshot.unit},
        {QStringLiteral("time"), snapshot.time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("settings"), settings},
        {QStringLiteral("not-read-back"), notReadBack},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SnapshotFile readSnapshot(const QByteArray &json)
{
    if (json.size() > snapshotFileLimitBytes)
        return refused(
            QStringLiteral("larger than a snapshot can be (%1 KiB)").arg(snapshotFileLimitBytes / 1024));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        return refused(
            error.error != QJsonParseError::NoError
                ? QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset)
                : QStringLiteral("not a JSON object"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != formatName)
        return refused(
            QStringLiteral("not a settings snapshot (its \"format\" is not \"%1\")").arg(formatName));
    for (const QString &key : root.keys()) {
        if (!QStringList{"format", "unit", "time", "settings", "not-read-back"}.contains(key))
            return refused(QStringLiteral("unknown entry \"%1\"").arg(key));
    }

    Snapshot snapshot;
    const QJsonValue unit = root.value(QStringLiteral("unit"));
    if (!unit.isUndefined() && !unit.isString())
        return refused(QStringLiteral("\"unit\" is not text"));
    snapshot.unit = unit.toString();
    const QJsonValue time = root.value(QStringLiteral("time"));
    if (!time.isUndefined()) {
        snapshot.time = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
        if (!snapshot.time.isValid())
            return refused(QStringLiteral("\"time\" is not an ISO 8601 time"));
    }

    const QJsonValue settings = root.value(QStringLiteral("settings"));
    const QJsonValue notReadBack = root.value(QStringLiteral("not-read-back"));
    if (!settings.isObject() || !(notReadBack.isUndefined() || notReadBack.isObject()))
        return refused(QStringLiteral("\"settings\" or \"not-read-back\" is not an object"));
    const QJsonObject readBack = settings.toObject();
    const QJsonObject writeOnly = notReadBack.toObject();
    QString problem;
    bool range = false;
    for (const QString &name : readBack.keys()) {
        const SetPoint *setPoint = findSetPoint(name);
        if (!setPoint || !setPoint->verifiable())
            return refused(QStringLiteral("\"settings\": \"%1\" is no setting the unit reports").arg(name));
        const std::optional<qint64> steps = stepsOf(*setPoint, readBack.value(name), &problem, &range);
        if (!steps)
            return refused(problem, range);
        snapshot.settings.insert(name, *steps);
    }
    for (const QString &name : writeOnly.keys()) {
        const SetPoint *setPoint = findSetPoint(name);
        if (!setPoint || setPoint->verifiable())
            return refused(QStringLiteral("\"not-read-back\": \"%1\" is not a set point the unit keeps to "
                                          "itself")
                               .arg(name));
        if (writeOnly.value(name).isNull()) {
            snapshot.notReadBack.insert(name, std::nullopt);
            continue;
        }
        const std::optional<qint64> steps = stepsOf(*setPoint, writeOnly.value(name), &problem, &range);
        if (!steps)
            return refused(problem, range);
        snapshot.notReadBack.insert(name, *steps);
    }
    SnapshotFile file;
    file.snapshot = snapshot;
    return file;
}

QVector<RestoreLine> restorePlan(const Snapshot &snapshot, const Lumatrol::StatusReply &status)
{
    QVector<RestoreLine> down, between, mode, up;
    for (const SetPoint &setPoint : setPoints()) {
        std::optional<qint64> wanted;
        std::optional<qint64> now;
        if (setPoint.verifiable()) {
            if (snapshot.settings.contains(setPoint.name))
                wanted = snapshot.settings.value(setPoint.name);
            now = setPoint.reported(status);
        } else {
            wanted = snapshot.notReadBack.value(setPoint.name);
        }
        if (!wanted || (now && *now == *wanted))
            continue;
        const RestoreLine line{setPoint.name, setPoint.command(*wanted)};
        if (setPoint.name == QLatin1String("loop"))
            mode << line;
        else if (!drivingSettings.contains(setPoint.name))
            between << line;
        else if (now && *wanted < *now)
            down << line;
        else
            up << line;
    }
    return down + between + mode + up;
}

QVector<Difference> differences(const Snapshot &snapshot, const Lumatrol::StatusReply &status,
                                const QMap<QString, qint64> &tolerances)
{
    QVector<Difference> found;
    for (const SetPoint &setPoint : setPoints()) {
        if (!setPoint.verifiable() || !snapshot.settings.contains(setPoint.name))
            continue;
        const qint64 wanted = snapshot.settings.value(setPoint.name);
        const std::optional<qint64> now = setPoint.reported(status);
        if (now && qAbs(*now - wanted) <= tolerances.value(setPoint.name, 0))
            continue;
        found << Difference{setPoint.name, setPoint.describe(wanted),
                            now ? setPoint.describe(*now) : QStringLiteral("not reported")};
    }
    return found;
}

QString differenceLine(const Difference &difference)
{
    return QStringLiteral("%1: file %2, unit %3")
        .arg(difference.setting, difference.inFile, difference.onUnit);
}

} // namespace SetPoints
