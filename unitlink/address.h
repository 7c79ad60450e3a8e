#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace UnitLink
{

// Where a unit (or a hub) listens on TCP. Every program reads an address with the same rule: a host name, an
// IPv4 address, or an IPv6 address bare or in brackets, with an optional :PORT after the first two and after
// the brackets; the port is the unit's own, 2101, unless given. No blank or control character anywhere, and a
// scope mark (%) names its scope.
struct Address {
    QString host; // a host name, dotted IPv4 without leading zeros, or IPv6 as given (scope included)
    quint16 port = 0;

    // The form messages show: "127.0.0.1:2101", "[::1]:2101", "unit.lab:2101".
    QString text() const;

    // The address a text names, or nothing, with *error saying what is wrong in one line that starts with the
    // text itself.
    static std::optional<Address> parse(const QString &text, QString *error);
};

bool operator==(const Address &a, const Address &b);

} // namespace UnitLink
