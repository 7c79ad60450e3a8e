#pragma once

#include "setpoints/snapshot.h"

#include <QObject>
#include <QTimer>

class QWidget;

namespace Lumatrol
{
struct StatusReply;
}

namespace Panel
{

class Session;

// The window's Save settings and Restore settings: a snapshot file of the unit's settings, in the format
// every program shares (::SetPoints::Snapshot). Both ask the unit for its settings first, so they act on what
// it has now, not on what it last reported. Restoring shows the lines it will send and asks first; a file
// with a value out of range is refused before anything is sent.
class SnapshotActions : public QObject
{
    Q_OBJECT

public:
    static constexpr int statusWaitMs = 2000;

    SnapshotActions(Session *session, QWidget *window);

    // From the menu: a file dialog, then save() or restore().
    void chooseAndSave();
    void chooseAndRestore();
    void save(const QString &path);
    void restore(const QString &path);

signals:
    // One line for the status bar.
    void message(const QString &text);

private:
    enum class Pending { Nothing, Save, Restore };
    void askForSettings(Pending action);
    void settingsArrived(const Lumatrol::StatusReply &status);
    void saveNow(const Lumatrol::StatusReply &status);
    void restoreNow(const Lumatrol::StatusReply &status);

    Session *session;
    QWidget *window;
    QTimer statusWait;
    Pending pending = Pending::Nothing;
    QString path;
    ::SetPoints::Snapshot toRestore;
    QString unit;
};

} // namespace Panel
