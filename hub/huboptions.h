#pragma once

#include "alarms/alarms.h"
#include "hub/accesspolicy.h"
#include "hub/readingrecorder.h"
#include "unitlink/address.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Hub
{
struct Options {
    UnitLink::Address unit; // when serialPath is empty
    QString serialPath;     // the unit on a serial device
    QList<UnitLink::Address> listen;
    AccessPolicy control;
    int maxClients = 16;
    RecordOptions record;
    Alarms::Settings alarms;
};

enum class ParseResult { Run, ShowText, Error };

// Reads the command line (arguments()[0] is the program). On ShowText (--help, --version) and Error,
// *message holds what to print.
ParseResult parseOptions(const QStringList &arguments, Options *options, QString *message);

} // namespace Hub
