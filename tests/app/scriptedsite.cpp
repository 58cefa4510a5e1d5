/*
 * Runs a minimal HTTP/1.1 server on loopback inside the test process, keeping each connection's
 * unparsed bytes in pending until a whole request is there. serve splits off each complete request
 * by its header end and Content-Length, records its path and body, and asks script how to answer
 * it by number. After writing the answer it calls answered. Once a connection has received an
 * answer that does not keep serving, it is marked done and any further input on it is discarded.
 */
#include "scriptedsite.h"

#include <QHostAddress>
#include <QTcpSocket>

ScriptedSite::ScriptedSite()
{
    // Every queued connection is taken in one go. Each socket is parented to the site, so it is
    // deleted along with it, and its buffer is dropped once the socket is destroyed.
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QObject::destroyed, this, [this, socket] { pending.remove(socket); });
        }
    });
}

QString ScriptedSite::start()
{
    // Without a port argument the server listens on a port the system picks; baseAddress reports
    // that port.
    if (!server.listen(QHostAddress::LocalHost))
        return server.errorString();
    return QString();
}

QString ScriptedSite::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

void ScriptedSite::serve(QTcpSocket *socket)
{
    // A connection that was left without an answer takes nothing more.
    if (socket->property("done").toBool()) {
        socket->readAll();
        return;
    }
    // Looking up the buffer inserts an empty one the first time a connection sends data.
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    // The loop takes as many complete requests as the buffer holds, so two requests arriving in
    // one read are each answered.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        int length = 0;
        // The header name is matched without regard to case, and mid(15) skips the 15 characters
        // of "content-length:". Without such a header the body length is 0.
        for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // For example, with headerEnd at 100 and a length of 20, the request is complete only once
        // the buffer holds 124 bytes.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        const QList<QByteArray> words = requestLine.split(' ');
        // The second word of the request line is taken as the path; if it is missing, value(1)
        // gives an empty path.
        received.append({words.value(1), buffer.mid(headerEnd + 4, length)});
        buffer.remove(0, headerEnd + 4 + length);

        const int number = received.size() - 1;
        const Answer answer = script ? script(number) : Answer::Ok;
        const bool keepServing = answer == Answer::Ok || answer == Answer::Unauthorized
            || answer == Answer::NotFound;
        switch (answer) {
        case Answer::Ok:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Content-Length: 2\r\n\r\nOK");
            break;
        case Answer::Unauthorized:
            socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
            break;
        case Answer::NotFound:
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            break;
        case Answer::Silent:
            break;
        case Answer::HeaderThenSilence:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Content-Length: 100\r\n\r\nOK, pa");
            break;
        case Answer::Close:
            socket->disconnectFromHost();
            break;
        }
        // Out at once, so that the answer can reach the client while a hook keeps us busy.
        socket->flush();
        if (answered)
            answered(number);
        if (keepServing)
            continue;
        // Silent, HeaderThenSilence and Close all end service on this connection. Any requests
        // still in its buffer stay unanswered.
        socket->setProperty("done", true);
        pending.remove(socket);
        return;
    }
}
