#include "hub/clientlistener.h"

#include "hub/clientstream.h"
#include "hub/hublog.h"

#include <QHostAddress>
#include <QTcpServer>

#include <sys/socket.h>

namespace Hub
{
ClientListener::ClientListener(QObject *parent) : QObject(parent) {}

namespace
{
// Hands each accepted connection over as it is, without a QTcpSocket around it.
class StreamServer : public QTcpServer
{
public:
    explicit StreamServer(ClientListener *listener) : QTcpServer(listener), listener(listener) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        emit listener->connectionArrived(new ClientStream(descriptor));
    }

private:
    ClientListener *listener;
};

// Another endpoint takes IPv4 on this one's port.
bool ipv4ElsewhereOnPort(const QList<UnitLink::Address> &endpoints, const UnitLink::Address &endpoint)
{
    for (const UnitLink::Address &other : endpoints) {
        if (&other != &endpoint && other.port == endpoint.port &&
            QHostAddress(other.host).protocol() == QAbstractSocket::IPv4Protocol)
            return true;
    }
    return false;
}
} // namespace

bool ClientListener::listen(const QList<UnitLink::Address> &endpoints, QString *error)
{
    for (const UnitLink::Address &endpoint : endpoints) {
        QHostAddress address(endpoint.host);
        // "::" is the whole network, IPv4 included: Qt's Any listens on both where the system allows it,
        // where "::" itself takes IPv6 only. Beside an IPv4 address on the same port (0.0.0.0 and ::) it
        // keeps to IPv6, which is what naming both asks for; the two could not both listen otherwise.
        if (address == QHostAddress(QHostAddress::AnyIPv6) && !ipv4ElsewhereOnPort(endpoints, endpoint))
            address = QHostAddress(QHostAddress::Any);
        if (address.isNull()) {
            *error = QStringLiteral("cannot listen on %1: not an IP address").arg(endpoint.text());
            return false;
        }
        auto *server = new StreamServer(this);
        if (!server->listen(address, endpoint.port)) {
            *error = QStringLiteral("cannot listen on %1: %2").arg(endpoint.text(), server->errorString());
            return false;
        }
        // Qt 5 listens with a backlog of 50: a burst of connections beyond that would wait for the kernel's
        // handshake retries, seconds apart. Listening again only raises the backlog.
        ::listen(int(server->socketDescriptor()), SOMAXCONN);
        Log::write(QStringLiteral("listening on %1").arg(endpoint.text()));
    }
    return true;
}

} // namespace Hub
