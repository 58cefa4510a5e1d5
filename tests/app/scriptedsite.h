// A results site inside the test process, on loopback, that answers each request as the test's
// script says: at once, never, with a header and part of a body, or by closing the connection.
// It runs in the test's own thread, so it keeps serving inside the message panels' event loops.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

class ScriptedSite : public QObject
{
    Q_OBJECT

public:
    enum class Answer { Ok, Unauthorized, NotFound, Silent, HeaderThenSilence, Close };

    struct Request
    {
        QByteArray path;
        QByteArray body;
    };

    ScriptedSite();

    // Given the number of the request (from 0), says how to answer it; Ok when unset.
    std::function<Answer(int)> script;
    // Called with the number of each request once its answer, if any, has been written.
    std::function<void(int)> answered;

    // Returns an explanation when the site cannot listen.
    QString start();
    QString baseAddress() const;
    const QList<Request> &requests() const { return received; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer server;
    QList<Request> received;
    // What each connection has sent that is not yet a whole request.
    QHash<QTcpSocket *, QByteArray> pending;
};
