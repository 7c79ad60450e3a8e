#pragma once

#include "sim/faults.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace Sim
{

struct Options {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 2101;
    QString ptyPath;
    QString logPath;
    Faults faults;
    char statusByte = 0; // 0: the model's own
    quint32 seed = 1;
};

enum class ParseResult { Run, ShowHelp, Error };

// On ShowHelp and Error, *message holds the text to print.
ParseResult parseOptions(const QStringList &arguments, Options *options, QString *message);

} // namespace Sim
