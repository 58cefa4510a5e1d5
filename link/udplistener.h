// Hears the scoring server's announcements and reports its address whenever it changes.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QUdpSocket;

class UDPListener : public QObject
{
    Q_OBJECT

public:
    explicit UDPListener(QObject *parent = nullptr);

signals:
    void serverAddressChanged(QString host, int port);

public slots:
    void initSocket();

private slots:
    void readPendingDatagrams();

private:
    QUdpSocket *udpSocket = nullptr;
    QString lastHost;
    // Empty until the first report: no port value, not even 0, may hide the first announcement.
    std::optional<int> lastPort;
};
