/*
 * Accepts loopback connections, gives each one its own slot in received in order of arrival, keeps
 * the first bytes it sends, then aborts it. ScopedVariable sets an environment variable and, when
 * it goes, restores either the old value or its absence.
 */
#include "proxytrap.h"

#include <QNetworkProxy>
#include <QTcpSocket>

ProxyTrap::ProxyTrap()
{
    // The proxy named in the environment must not apply to the proxy itself.
    server.setProxy(QNetworkProxy::NoProxy);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            client->setParent(this);
            // The slot is reserved before anything is read, so each client writes only to its own
            // entry, whatever order the reads come in.
            const int index = received.size();
            received << QByteArray();
            connect(client, &QTcpSocket::readyRead, this, [this, client, index] {
                received[index] += client->readAll();
                // Aborting after the first read means that only the first chunk each client sends
                // is kept.
                client->abort();
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
}

bool ProxyTrap::listen()
{
    return server.listen(QHostAddress::LocalHost);
}

QByteArray ProxyTrap::address(const char *scheme) const
{
    return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(server.serverPort());
}

ScopedVariable::ScopedVariable(const char *variable, const QByteArray &value)
    : name(variable), wasSet(qEnvironmentVariableIsSet(variable)), previous(qgetenv(variable))
{
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (wasSet)
        qputenv(name, previous);
    else
        qunsetenv(name);
}
