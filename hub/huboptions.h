#pragma once

#include "hub/accesspolicy.h"
#include "hub/endpoint.h"
#include "hub/readingrecorder.h"

#include <QList>
#include <QString>
#include <QStringList>

struct HubOptions {
    Endpoint unit;      // when serialPath is empty
    QString serialPath; // the unit on a serial device
    QList<Endpoint> listen;
    AccessPolicy control;
    int maxClients = 16;
    RecordOptions record;
};

enum class ParseResult { Run, ShowText, Error };

// Reads the command line (arguments()[0] is the program). On ShowText (--help, --version) and Error,
// *message holds what to print.
ParseResult parseHubOptions(const QStringList &arguments, HubOptions *options, QString *message);
