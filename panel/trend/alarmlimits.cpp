#include "panel/trend/alarmlimits.h"

#include "panel/app/panelconstants.h"

#include "ui_alarmlimits.h"

#include <QSettings>

namespace Panel
{

namespace
{
const QString bandKey = QStringLiteral("Alarms/BandV");
const QString hysteresisKey = QStringLiteral("Alarms/HysteresisV");
const QString delayKey = QStringLiteral("Alarms/DelayMs");
} // namespace

Alarms::Settings storedAlarmSettings()
{
    QSettings stored(settingsOrganization, settingsApplication);
    Alarms::Settings settings;
    // A value that is no number, or out of reason, gives way to the default.
    const auto number = [&stored](const QString &key, double fallback, double low, double high) {
        bool ok = false;
        const double value = stored.value(key).toDouble(&ok);
        return ok && value >= low && value <= high ? value : fallback;
    };
    settings.bandV = number(bandKey, settings.bandV, 0.01, 5.0);
    settings.hysteresisV = qMin(number(hysteresisKey, settings.hysteresisV, 0.0, 1.0), settings.bandV);
    settings.delayMs = qint64(number(delayKey, double(settings.delayMs), 0, 3600000));
    return settings;
}

void storeAlarmSettings(const Alarms::Settings &settings)
{
    QSettings stored(settingsOrganization, settingsApplication);
    stored.setValue(bandKey, settings.bandV);
    stored.setValue(hysteresisKey, settings.hysteresisV);
    stored.setValue(delayKey, settings.delayMs);
}

AlarmLimits::AlarmLimits(const Alarms::Settings &settings, QWidget *parent)
    : QDialog(parent), ui(new Ui::AlarmLimits), given(settings)
{
    ui->setupUi(this);
    ui->band->setValue(settings.bandV);
    ui->hysteresis->setValue(settings.hysteresisV);
    ui->delay->setValue(settings.delayMs / 1000.0);
}

AlarmLimits::~AlarmLimits()
{
    delete ui;
}

Alarms::Settings AlarmLimits::settings() const
{
    Alarms::Settings settings = given;
    settings.bandV = ui->band->value();
    // Clearing needs the level back inside the band: the hysteresis cannot be wider than the band.
    settings.hysteresisV = qMin(ui->hysteresis->value(), settings.bandV);
    settings.delayMs = qint64(ui->delay->value() * 1000.0 + 0.5);
    return settings;
}

} // namespace Panel
