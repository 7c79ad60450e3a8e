#pragma once

#include "sim/faults.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace Sim
{

class PtyDevice;
class Session;
class SimLog;
class Unit;

// The unit's serial side: a pseudo-terminal whose slave is reachable through a symlink at a chosen path.
class PtyLink : public QObject
{
    Q_OBJECT

public:
    PtyLink(Unit *unit, const Faults &faults, SimLog *log, QObject *parent = nullptr);
    ~PtyLink() override;

    bool open(const QString &linkPath, QString *error);
    QString slavePath() const;

private:
    bool openDevice(QString *error);
    bool pointLinkAtSlave(QString *error);
    void attach();
    void detach();
    void drop();
    void replaceDevice();

    Unit *unit;
    Faults faults;
    SimLog *log;
    QString linkPath;
    QString linkedSlave; // what the link was last pointed at
    PtyDevice *device = nullptr;
    QPointer<Session> session;
    int drainChecks = 0;
    int quietChecks = 0;
};

} // namespace Sim
