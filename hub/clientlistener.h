#pragma once

#include "unitlink/address.h"

#include <QList>
#include <QObject>

namespace Hub
{
class ClientStream;

// The TCP ports the hub serves clients on, port 2101 of 127.0.0.1 unless told otherwise.
class ClientListener : public QObject
{
    Q_OBJECT

public:
    explicit ClientListener(QObject *parent = nullptr);

    // Listens on every endpoint (each an IP address, not a host name); false, with *error, when one fails.
    // "::" takes IPv4 clients too where the system allows it, unless another endpoint takes IPv4 on its port.
    bool listen(const QList<UnitLink::Address> &endpoints, QString *error);

signals:
    // A new connection; the receiver takes it over.
    void connectionArrived(ClientStream *stream);
};

} // namespace Hub
