#pragma once

#include "unitlink/keptlink.h"

#include <QString>

namespace Hub
{

// The hub's one link to the unit, kept up as UnitLink::KeptLink keeps it, with a log line for each coming and
// going.
class UnitConnection : public UnitLink::KeptLink
{
    Q_OBJECT

public:
    // Takes the link over.
    explicit UnitConnection(UnitLink::Link *link, QObject *parent = nullptr);

private:
    void logUnreachable(const QString &reason, int nextAttemptMs);

    QString lastFailure;
};

} // namespace Hub
