#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace Recording
{
struct Reading;
}

namespace Ctl
{

// The unit's replies as lumatrolctl prints them: aligned "name value unit" lines for a person, or one JSON
// object for a script (keys in snake_case with the unit in the name, and "time" when the reply arrived).
// Each returns the text to print, ending in a line break.
namespace ReplyText
{

QString identity(const QString &unit, qint64 arrivedNs, bool json);

// The Status reply's twelve fields in their order, named as `set` names them; fields 1 and 11, which the
// panel does not read, as the unit sent them. fieldsRead says how far the reply went.
QString status(const QByteArray &frame, qint64 arrivedNs, bool json, int *fieldsRead);

QString meas(const Recording::Reading &reading, bool json);

} // namespace ReplyText

} // namespace Ctl
