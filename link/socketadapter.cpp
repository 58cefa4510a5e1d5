#include "socketadapter.h"

#include "diag.h"
#include "keepalive.h"

#include <QJsonParseError>
#include <QNetworkProxy>
#include <QTcpSocket>

SocketAdapter::SocketAdapter(QObject *parent) : QObject(parent) { }

void SocketAdapter::connectToServer(const QString &host, int port)
{
    if (socket) {
        // The window may ask again while a connection is in use; a second socket would mix the
        // two streams and leave the first connection unwatched.
        qDebug() << "Already connected, ignoring the request to connect to " << diag::quoted(host)
                 << ", port " << port;
        return;
    }

    qDebug() << "Connecting to " << diag::quoted(host) << ", port " << port;

    // Cut-off bytes of the last connection would spoil the first document of this one.
    framer.reset();

    if (port < 1 || port > 65535) {
        // Cutting the number down to 16 bits would reach some unrelated port.
        qCritical() << "Cannot connect to KESTOV !";
        emit disconnected(true);
        return;
    }

    QTcpSocket *attempt = new QTcpSocket(this);
    // The scoring server is on this computer or its local network: a proxy that the desktop sets
    // for the Internet could not reach it.
    attempt->setProxy(QNetworkProxy::NoProxy);
    socket = attempt;
    connect(attempt, &QAbstractSocket::errorOccurred, this, &SocketAdapter::errorHandler);
    connect(attempt, &QIODevice::readyRead, this, &SocketAdapter::read);
    // The argument-less form, so a closed connection is reported as an error.
    connect(attempt, SIGNAL(disconnected()), this, SLOT(disconnectFromServer()));

    attempt->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite,
                           QAbstractSocket::AnyIPProtocol);
    // errorHandler may release the socket during the wait; the attempt is still ours to finish.
    if (attempt->waitForConnected(10000)) {
        const QString refused = keepalive::enable(attempt);
        if (!refused.isEmpty())
            qDebug() << "Cannot watch the connection with keep-alive probes:"
                     << diag::quoted(refused);
        emit connected();
        return;
    }
    qCritical() << "Cannot connect to KESTOV !";
    release(attempt);
    emit disconnected(true);
}

void SocketAdapter::disconnectFromServer(bool error)
{
    qDebug() << "Disconnecting from server with error=" << error;
    if (QTcpSocket *current = socket) {
        // A connected socket reports its disconnection from inside close(), which runs the nested
        // disconnectFromServer(true) and releases it already.
        current->close();
        release(current);
    }
    emit disconnected(error);
}

void SocketAdapter::errorHandler(QAbstractSocket::SocketError)
{
    qDebug() << "Handling socket error";
    QTcpSocket *current = socket;
    if (!current) {
        emit disconnected(true);
        return;
    }
    qDebug() << diag::quoted(current->errorString());
    current->close();
    release(current);
    emit disconnected(true);
}

void SocketAdapter::read()
{
    qDebug() << "Reading from socket";
    if (!socket)
        return;
    const QByteArray arrival = socket->readAll();
    framer.feed(arrival, [this](StreamFramer::Event event, const QByteArray &bytes) {
        handleFrame(event, bytes);
    });
}

void SocketAdapter::release(QTcpSocket *released)
{
    // A released socket may still signal until it is deleted; none of that may reach the link.
    released->disconnect(this);
    released->deleteLater();
    if (socket == released)
        socket = nullptr;
}

void SocketAdapter::handleFrame(StreamFramer::Event event, const QByteArray &bytes)
{
    if (event == StreamFramer::Event::Oversized) {
        qDebug() << "Document larger than " << framer.limit() << "bytes, dropped";
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (document.isNull()) {
        qDebug() << "Parsing error: " << diag::quoted(parseError.errorString())
                 << " offset: " << parseError.offset;
        return;
    }
    emit jsonDocUpdate(document);
}
