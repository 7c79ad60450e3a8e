#include "console/alarmoptions.h"

#include <QCommandLineParser>

namespace Console
{

namespace
{
const QString band = QStringLiteral("alarm-band");
const QString hysteresis = QStringLiteral("alarm-hysteresis");
const QString delay = QStringLiteral("alarm-delay");

// An option that was not given is a success and leaves *value alone, so the value already in the
// settings stays in force. *error is written only on failure.
bool number(const QCommandLineParser &parser, const QString &name, double low, double high, double *value,
            QString *error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const double given = parser.value(name).toDouble(&ok);
    if (!ok || !(given >= low && given <= high)) {
        *error = QStringLiteral("--%1: needs a number from %2 to %3, not \"%4\"")
                     .arg(name)
                     .arg(low)
                     .arg(high)
                     .arg(parser.value(name));
        return false;
    }
    *value = given;
    return true;
}
} // namespace

QList<QCommandLineOption> alarmOptions()
{
    const Alarms::Settings defaults;
    return {
        QCommandLineOption(band,
                           QStringLiteral("Out of lock: the optical level further than V from its set point "
                                          "(default %1).")
                               .arg(defaults.bandV),
                           QStringLiteral("V")),
        QCommandLineOption(hysteresis,
                           QStringLiteral("Out of lock ends once the level is closer than the band less V "
                                          "(default %1, or half a band of %2 or less).")
                               .arg(defaults.hysteresisV)
                               .arg(2 * defaults.hysteresisV),
                           QStringLiteral("V")),
        QCommandLineOption(delay,
                           QStringLiteral("Out of lock: for longer than S seconds (default %1).")
                               .arg(defaults.delayMs / 1000.0),
                           QStringLiteral("S")),
    };
}

bool alarmSettingsFrom(const QCommandLineParser &parser, Alarms::Settings *settings, QString *error)
{
    double seconds = settings->delayMs / 1000.0;
    if (!number(parser, band, 0.01, 5.0, &settings->bandV, error) ||
        !number(parser, hysteresis, 0.0, 1.0, &settings->hysteresisV, error) ||
        !number(parser, delay, 0.0, 3600.0, &seconds, error))
        return false;
    // A narrow band without a hysteresis of its own gets one that fits it, as the default does the default
    // band.
    if (!parser.isSet(hysteresis) && settings->bandV <= 2 * Alarms::Settings().hysteresisV)
        settings->hysteresisV = settings->bandV / 2;
    if (!Alarms::lockCanClear(*settings)) {
        *error = QStringLiteral("--alarm-hysteresis: must be narrower than the band (%1 V), or out of lock "
                                "never ends")
                     .arg(settings->bandV);
        return false;
    }
    settings->delayMs = qint64(seconds * 1000 + 0.5);
    return true;
}

} // namespace Console
