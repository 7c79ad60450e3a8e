#pragma once

#include <QString>

// A host and a TCP port as the command line gives them: "HOST", "HOST:PORT", "[IPV6]:PORT" or a bare IPv6
// address.
struct Endpoint {
    QString host;
    quint16 port = 0;

    // The form a log line shows: "127.0.0.1:2101", "[::1]:2101".
    QString text() const;
};

// False, with *error saying why, when the text names no host or its port is not 1 to 65535.
bool parseEndpoint(const QString &text, quint16 defaultPort, Endpoint *endpoint, QString *error);
