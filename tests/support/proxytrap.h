// A proxy for the tests to name in the environment (http_proxy, all_proxy) that cannot reach the
// local network: it keeps what each client sends it first, then closes the connection.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class ProxyTrap : public QObject
{
    Q_OBJECT

public:
    ProxyTrap();

    // On the loopback, on a port of its own; false with errorString() when it cannot.
    bool listen();
    QString errorString() const { return server.errorString(); }
    // The proxy's address for an environment variable, as "scheme://127.0.0.1:port".
    QByteArray address(const char *scheme) const;

    // What each connection sent first, in the order they came.
    QList<QByteArray> requests() const { return received; }

private:
    QTcpServer server;
    QList<QByteArray> received;
};

// Sets an environment variable for as long as it lives, then puts back what was there.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name;
    bool wasSet;
    QByteArray previous;
};
