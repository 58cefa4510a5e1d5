// The two link objects in threads of their own, started and wired the way the main window does
// it, with what they report taken in the test's thread as the window takes it.
#pragma once

#include "socketadapter.h"
#include "udplistener.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>

// Plays the main window: sends the requests and receives the reports in the GUI thread.
class WindowStub : public QObject
{
    Q_OBJECT

signals:
    void connectToServer(const QString &host, int port);
    void disconnectFromServer(bool error);

    void connectedToServer();
    void disconnectedFromServer(bool error);
    void processJsonDoc(const QJsonDocument &jsonDoc);
};

class LinkThread
{
public:
    LinkThread()
    {
        auto *adapter = new SocketAdapter;
        adapter->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, adapter, &QObject::deleteLater);
        QObject::connect(&window, &WindowStub::connectToServer, adapter,
                         &SocketAdapter::connectToServer);
        QObject::connect(&window, &WindowStub::disconnectFromServer, adapter,
                         QOverload<bool>::of(&SocketAdapter::disconnectFromServer));
        QObject::connect(adapter, &SocketAdapter::connected, &window,
                         &WindowStub::connectedToServer);
        QObject::connect(adapter, &SocketAdapter::disconnected, &window,
                         &WindowStub::disconnectedFromServer);
        QObject::connect(adapter, &SocketAdapter::jsonDocUpdate, &window,
                         &WindowStub::processJsonDoc);
        thread.start();
    }

    ~LinkThread() { stop(); }

    LinkThread(const LinkThread &) = delete;
    LinkThread &operator=(const LinkThread &) = delete;

    // False when the thread did not end within ten seconds.
    bool stop()
    {
        thread.quit();
        return thread.wait(10000);
    }

    QList<bool> disconnections() const
    {
        QList<bool> result;
        for (const QList<QVariant> &arguments : disconnected)
            result << arguments.at(0).toBool();
        return result;
    }

    QByteArrayList documents() const
    {
        QByteArrayList result;
        for (const QList<QVariant> &arguments : received)
            result << arguments.at(0).value<QJsonDocument>().toJson(QJsonDocument::Compact);
        return result;
    }

    WindowStub window;
    QSignalSpy connected { &window, &WindowStub::connectedToServer };
    QSignalSpy disconnected { &window, &WindowStub::disconnectedFromServer };
    QSignalSpy received { &window, &WindowStub::processJsonDoc };

private:
    QThread thread;
};

class ListenerThread
{
public:
    ListenerThread()
    {
        listener->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, listener, &QObject::deleteLater);
        QObject::connect(listener, &UDPListener::serverAddressChanged, &receiver,
                         [this](const QString &host, int port) {
                             reports << QStringLiteral("[%1]:%2").arg(host).arg(port);
                         });
        thread.start();
        QMetaObject::invokeMethod(listener, "initSocket", Qt::QueuedConnection);
    }

    ~ListenerThread()
    {
        // Frees the thread when a failed check left it held.
        resume.release();
        thread.quit();
        thread.wait();
    }

    ListenerThread(const ListenerThread &) = delete;
    ListenerThread &operator=(const ListenerThread &) = delete;

    // Stops the listener's event loop, so that datagrams sent meanwhile queue up in its socket.
    bool hold()
    {
        QMetaObject::invokeMethod(
            listener,
            [this] {
                held.release();
                resume.tryAcquire(1, 10000);
            },
            Qt::QueuedConnection);
        return held.tryAcquire(1, 10000);
    }

    void release() { resume.release(); }

    // Lets the listener finish what it was given, then takes in the reports it sent meanwhile.
    void sync()
    {
        QMetaObject::invokeMethod(
            listener, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents();
    }

    QStringList reports;

private:
    QSemaphore held;
    QSemaphore resume;
    QObject receiver;
    QThread thread;
    UDPListener *listener = new UDPListener;
};
