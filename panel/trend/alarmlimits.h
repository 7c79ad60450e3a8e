#pragma once

#include "alarms/alarms.h"

#include <QDialog>

namespace Ui
{
class AlarmLimits;
}

namespace Panel
{

// The out-of-lock limits as the panel keeps them in its settings (defaults: the alarm rules' own).
Alarms::Settings storedAlarmSettings();
void storeAlarmSettings(const Alarms::Settings &settings);

// Lets the operator change the out-of-lock band, its hysteresis and its delay.
class AlarmLimits : public QDialog
{
    Q_OBJECT

public:
    explicit AlarmLimits(const Alarms::Settings &settings, QWidget *parent = nullptr);
    ~AlarmLimits() override;

    Alarms::Settings settings() const;

private:
    Ui::AlarmLimits *ui;
    Alarms::Settings given;
};

} // namespace Panel
