#include "panel/trend/alarmlimits.h"

#include "panel/app/panelconstants.h"

#include "ui_alarmlimits.h"

#include <QLayout>
#include <QPushButton>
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
        // A missing key leaves ok false and NaN fails both comparisons, so either gives the
        // fallback, as does a band of 7.5 with its upper limit of 5.0.
        return ok && value >= low && value <= high ? value : fallback;
    };
    // Saved because hysteresisV is overwritten next and the check below may need the default
    // again. When even the default is not below the stored band, 0 is used.
    const double defaultHysteresis = settings.hysteresisV;
    settings.bandV = number(bandKey, settings.bandV, 0.01, 5.0);
    settings.hysteresisV = number(hysteresisKey, defaultHysteresis, 0.0, 1.0);
    // A hysteresis as wide as the band would keep out of lock from ever ending.
    if (!Alarms::lockCanClear(settings))
        settings.hysteresisV = defaultHysteresis < settings.bandV ? defaultHysteresis : 0.0;
    // Milliseconds up to an hour are exact in a double, so only a stored fraction is lost in the
    // cast.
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
    // Out of lock could never end: such limits are not taken, and the dialog says why.
    const auto checkHysteresis = [this] {
        const bool canClear = Alarms::lockCanClear(this->settings());
        ui->buttons->button(QDialogButtonBox::Ok)->setEnabled(canClear);
        ui->hysteresisProblem->setHidden(canClear);
        // The dialog grows with the warning, whatever its length, rather than squeezing the rest.
        layout()->activate();
        const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalMinimumSize().height();
        if (height() < needed)
            resize(width(), needed);
    };
    connect(ui->band, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, checkHysteresis);
    connect(ui->hysteresis, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, checkHysteresis);
    checkHysteresis();
}

AlarmLimits::~AlarmLimits()
{
    delete ui;
}

Alarms::Settings AlarmLimits::settings() const
{
    // Starting from the given settings keeps any field the dialog has no box for.
    Alarms::Settings settings = given;
    settings.bandV = ui->band->value();
    settings.hysteresisV = ui->hysteresis->value();
    // The added half rounds to the nearest millisecond: a product of 1000.9999 becomes 1001, where
    // the bare cast would give 1000.
    settings.delayMs = qint64(ui->delay->value() * 1000.0 + 0.5);
    return settings;
}

} // namespace Panel
