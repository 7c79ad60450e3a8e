#include "sim/ptylink.h"

#include "sim/ptydevice.h"
#include "sim/session.h"
#include "sim/simlog.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Sim
{

namespace
{
const QString channel = QStringLiteral("pty");
}

PtyLink::PtyLink(Unit *unit, const Faults &faults, SimLog *log, QObject *parent)
    : QObject(parent), unit(unit), faults(faults), log(log)
{
}

PtyLink::~PtyLink()
{
    // Leave nothing behind, but never remove a link that someone has pointed elsewhere.
    if (!linkedSlave.isEmpty() && QFile::symLinkTarget(linkPath) == linkedSlave)
        ::unlink(QFile::encodeName(linkPath).constData());
}

bool PtyLink::open(const QString &path, QString *error)
{
    linkPath = path;
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        *error = QStringLiteral("cannot create pty link %1: it exists and is not a symlink").arg(path);
        return false;
    }
    return openDevice(error) && pointLinkAtSlave(error);
}

QString PtyLink::slavePath() const
{
    return device ? device->slavePath() : QString();
}

bool PtyLink::openDevice(QString *error)
{
    device = new PtyDevice(this);
    if (!device->create(error)) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(*error);
        return false;
    }
    connect(device, &PtyDevice::clientAttached, this, &PtyLink::attach);
    connect(device, &PtyDevice::clientDetached, this, &PtyLink::detach);
    return true;
}

// Through a temporary name and a rename, so a reader of the path never finds it missing.
bool PtyLink::pointLinkAtSlave(QString *error)
{
    const QByteArray target = QFile::encodeName(device->slavePath());
    const QByteArray link = QFile::encodeName(linkPath);
    const QByteArray temporary = link + ".new" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(target.constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot create pty link %1: %2")
                     .arg(linkPath, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        return false;
    }
    linkedSlave = device->slavePath();
    return true;
}

void PtyLink::attach()
{
    log->write(channel, QStringLiteral("client attached"));
    session = new Session(device, channel, unit, faults, log, this);
    connect(session, &Session::dropRequested, this, &PtyLink::drop, Qt::QueuedConnection);
}

void PtyLink::detach()
{
    log->write(channel, QStringLiteral("client detached"));
    delete session;
}

// Closing the master throws away what the client has not read yet, so let it read the last replies first.
// The kernel hands written bytes on to the slave's queue a moment later, so the queue must stay empty on
// two checks in a row before it counts as read.
void PtyLink::drop()
{
    constexpr int drainCheckMs = 25;
    constexpr int maxDrainChecks = 80;
    if (!session) { // the client left by itself meanwhile
        drainChecks = quietChecks = 0;
        return;
    }
    quietChecks = device->unreadByClient() > 0 ? 0 : quietChecks + 1;
    if (quietChecks < 2 && ++drainChecks < maxDrainChecks) {
        QTimer::singleShot(drainCheckMs, this, &PtyLink::drop);
        return;
    }
    drainChecks = quietChecks = 0;
    replaceDevice();
}

// Closing the master is what the client sees when a USB unit is pulled; a fresh pty takes the link.
void PtyLink::replaceDevice()
{
    delete session;
    delete device;
    device = nullptr;
    QString error;
    if (!openDevice(&error) || !pointLinkAtSlave(&error)) {
        log->write(channel, error);
        return;
    }
    log->write(channel, QStringLiteral("new slave %1 at %2").arg(device->slavePath(), linkPath));
}

} // namespace Sim
