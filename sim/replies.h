#pragma once

#include "sim/unitsettings.h"

#include <QByteArray>
#include <QList>

namespace Sim
{

// Reply texts as the unit writes them: fixed-width, zero-padded fields separated by ", ".
namespace Replies
{

QByteArray framed(const QByteArray &text); // 0x00, text, 0xFF
QByteArray identityText();
QByteArray statusText(const UnitSettings &settings);
QByteArray measText(char status, int opticalHundredths, int rfPercent, int phaseDegrees);

} // namespace Replies

} // namespace Sim
