/*
 * Converts between a host with a port and its text form. Parsing first splits the text at a
 * bracket or a single colon, then checks the host, then the port. Use *endpoint only after true: a
 * bad port is found after the host has been stored.
 */
#include "hub/endpoint.h"

QString Endpoint::text() const
{
    // Without brackets the port would run into an IPv6 address: "::1" with 2101 would read
    // "::1:2101".
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

namespace
{
bool parsePort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // The range is checked on the wider type, before the cast to 16 bits would turn 65536 into 0.
    if (!ok || value == 0 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}
} // namespace

bool parseEndpoint(const QString &text, quint16 defaultPort, Endpoint *endpoint, QString *error)
{
    QString host = text;
    QString port;
    // Kept apart from the port text, so "host:" is refused for its empty port and does not quietly
    // get the default.
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        // For "[::1]:2101" close is 4, so host is the 3 characters "::1", rest is ":2101" and port
        // is "2101".
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("%1: no ']' after the IPv6 address").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("%1: expected ':PORT' after ']'").arg(text);
                return false;
            }
            port = rest.mid(1);
            hasPort = true;
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon means HOST:PORT. A bare IPv6 address has at least two, so it skips
        // this branch and stays whole as the host, with the default port.
        const int colon = text.indexOf(QLatin1Char(':'));
        host = text.left(colon);
        port = text.mid(colon + 1);
        hasPort = true;
    }
    if (host.isEmpty()) {
        *error = QStringLiteral("%1: no host").arg(text);
        return false;
    }
    endpoint->host = host;
    endpoint->port = defaultPort;
    if (hasPort && !parsePort(port, &endpoint->port)) {
        *error = QStringLiteral("%1: not a port number: %2").arg(text, port);
        return false;
    }
    return true;
}
