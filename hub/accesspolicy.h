#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Hub
{
// Which clients may change the unit's settings: those whose address lies in one of the policy's subnets. Any
// client may query.
class AccessPolicy
{
public:
    // 127.0.0.0/8 and ::1, the hub's default.
    static AccessPolicy loopbackOnly();

    // "10.1.2.0/24", "2001:db8::/32", a netmask form "10.1.2.0/255.255.255.0", or a single address. False,
    // with *error saying why, for anything else.
    bool addSubnet(const QString &text, QString *error);

    // An IPv4 client reached through an IPv6 listening socket counts by its IPv4 address.
    bool mayControl(const QHostAddress &client) const;

    // The subnets in "address/prefix" form, for the start-up log line.
    QStringList subnetTexts() const;

private:
    QList<QPair<QHostAddress, int>> subnets;
};

} // namespace Hub
