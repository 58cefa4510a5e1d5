// The TCP connection to the scoring server, living in the link thread.
#pragma once

#include "streamframer.h"

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QObject>
#include <QString>

class QTcpSocket;

class SocketAdapter : public QObject
{
    Q_OBJECT

public:
    explicit SocketAdapter(QObject *parent = nullptr);

signals:
    void connected();
    void disconnected(bool error);
    void jsonDocUpdate(QJsonDocument jsonDoc);

public slots:
    void connectToServer(const QString &host, int port);
    void disconnectFromServer(bool error = true);
    void errorHandler(QAbstractSocket::SocketError);
    void read();

private:
    void release(QTcpSocket *released);
    void handleFrame(StreamFramer::Event event, const QByteArray &bytes);

    // The socket of the connection that is open or being made; null once it is released, so a
    // request can tell whether a connection is in use.
    QTcpSocket *socket = nullptr;
    StreamFramer framer;
};
