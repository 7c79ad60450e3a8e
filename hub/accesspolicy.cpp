/*
 * Keeps a list of address ranges read from text and tells whether a client's address lies in one
 * of them; an empty list lets nobody change settings.
 */
#include "hub/accesspolicy.h"

namespace Hub
{
AccessPolicy AccessPolicy::loopbackOnly()
{
    AccessPolicy policy;
    QString unused;
    policy.addSubnet(QStringLiteral("127.0.0.0/8"), &unused);
    policy.addSubnet(QStringLiteral("::1/128"), &unused);
    return policy;
}

bool AccessPolicy::addSubnet(const QString &text, QString *error)
{
    QPair<QHostAddress, int> subnet;
    const QHostAddress single(text);
    if (!single.isNull())
        subnet = {single, single.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
    else
        subnet = QHostAddress::parseSubnet(text);
    if (subnet.first.isNull() || subnet.second < 0) {
        *error = QStringLiteral("not a subnet: %1 (expected e.g. 192.168.1.0/24)").arg(text);
        return false;
    }
    subnets.append(subnet);
    return true;
}

bool AccessPolicy::mayControl(const QHostAddress &client) const
{
    QHostAddress address = client;
    bool isIPv4 = false;
    const quint32 ipv4 = client.toIPv4Address(&isIPv4);
    if (isIPv4)
        address = QHostAddress(ipv4);
    for (const auto &subnet : subnets) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

QStringList AccessPolicy::subnetTexts() const
{
    QStringList texts;
    for (const auto &subnet : subnets)
        texts.append(subnet.first.toString() + QLatin1Char('/') + QString::number(subnet.second));
    return texts;
}

} // namespace Hub
