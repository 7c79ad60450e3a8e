#pragma once

#include "alarms/alarms.h"

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

namespace Console
{

// The out-of-lock limits as lumatrolctl and lumatrol-hub take them on their command line:
// --alarm-band V, --alarm-hysteresis V, --alarm-delay S (the panel keeps the same in its settings).
QList<QCommandLineOption> alarmOptions();

// The limits the parsed command line gives, the rules' defaults for what it leaves out; false, with *error,
// for a value out of reason.
bool alarmSettingsFrom(const QCommandLineParser &parser, Alarms::Settings *settings, QString *error);

} // namespace Console
