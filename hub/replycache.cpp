#include "hub/replycache.h"

using Lumatrol::ReplyKind;

namespace Hub
{

void ReplyCache::store(ReplyKind kind, const QByteArray &frame, qint64 sentAtUs, quint64 settingsBefore)
{
    const Reply reply{frame, sentAtUs, settingsBefore};
    switch (kind) {
    case ReplyKind::Identity:
        identity = reply;
        break;
    case ReplyKind::Status:
        status = reply;
        break;
    case ReplyKind::Meas:
        meas = reply;
        ++measNumber;
        break;
    case ReplyKind::Other:
        break;
    }
}

QByteArray ReplyCache::fresh(ReplyKind kind, qint64 nowUs, quint64 settingsQueued) const
{
    switch (kind) {
    case ReplyKind::Identity:
        // Empty until the first identity is stored and again after clear(), which tells the caller
        // to ask the unit.
        return identity.frame;
    case ReplyKind::Status:
        if (status.settingsBefore == settingsQueued && nowUs - status.sentAtUs < freshForUs)
            return status.frame;
        return QByteArray();
    case ReplyKind::Meas:
        if (nowUs - meas.sentAtUs < freshForUs)
            return meas.frame;
        return QByteArray();
    case ReplyKind::Other:
        break;
    }
    return QByteArray();
}

void ReplyCache::clear()
{
    // measNumber is left alone, so readings after a reconnect do not repeat earlier numbers.
    identity = status = meas = Reply();
}

void ReplyCache::measSent(qint64 nowUs)
{
    measSentUs.push_back(nowUs);
    if (int(measSentUs.size()) > measPerSecond)
        measSentUs.pop_front();
}

qint64 ReplyCache::measWaitUs(qint64 nowUs) const
{
    if (measSentUs.empty())
        return 0;
    qint64 waitUs = measSentUs.back() + measGapUs - nowUs;
    if (int(measSentUs.size()) == measPerSecond)
        waitUs = qMax(waitUs, measSentUs.front() + measWindowUs - nowUs);
    return qMax<qint64>(0, waitUs);
}

} // namespace Hub
