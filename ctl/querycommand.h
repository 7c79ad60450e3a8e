#pragma once

#include "ctl/commandrun.h"

namespace Ctl
{
// identify, status and meas: one question to the unit, its answer printed as text or JSON.
class QueryCommand : public CommandRun
{
    Q_OBJECT

public:
    QueryCommand(const QString &command, bool json, UnitSession *session, QObject *parent = nullptr);

    void start() override;

private:
    void answer(const QByteArray &frame, qint64 arrivedNs);
    // Prints the text, then ends with the exit status, or with exit 7 when standard output failed.
    void show(const QString &text, int exitCode, const QString &error = QString());

    QString command;
    bool json;
};

} // namespace Ctl
