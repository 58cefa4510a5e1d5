#include "udplistener.h"

#include "announcement.h"
#include "diag.h"

#include <QNetworkProxy>
#include <QUdpSocket>

UDPListener::UDPListener(QObject *parent) : QObject(parent) { }

void UDPListener::initSocket()
{
    // Made here rather than in the constructor so that it lives in the discovery thread.
    udpSocket = new QUdpSocket(this);
    // Announcements come from the local network; through a proxy of the desktop's (SOCKS) the
    // bind would fail on both ports.
    udpSocket->setProxy(QNetworkProxy::NoProxy);

    // No share or reuse option: while another copy of the program holds 5433, this one moves to
    // 5434 instead of splitting the announcements with it.
    if (!udpSocket->bind(QHostAddress::Any, 5433)) {
        qDebug() << "Cannot init udp socket on port 5433";
        if (!udpSocket->bind(QHostAddress::Any, 5434)) {
            qDebug() << "Cannot init udp socket on port 5434";
            return;
        }
    }

    connect(udpSocket, &QUdpSocket::readyRead, this, &UDPListener::readPendingDatagrams);
    qDebug() << "UDP listener started";
}

void UDPListener::readPendingDatagrams()
{
    while (udpSocket->hasPendingDatagrams()) {
        QByteArray datagram;
        datagram.resize(static_cast<int>(udpSocket->pendingDatagramSize()));
        udpSocket->readDatagram(datagram.data(), datagram.size());

        const std::optional<Announcement> announcement = Announcement::parse(datagram);
        // Dropped without a line, so that junk sent to the port cannot flood the log. The
        // datagrams behind this one are not lost: the socket notifies again while any wait.
        if (!announcement)
            return;

        // The server repeats itself every few seconds; only a change is news to the window.
        if (announcement->host == lastHost && announcement->port == lastPort)
            continue;
        lastHost = announcement->host;
        lastPort = announcement->port;
        emit serverAddressChanged(announcement->host, announcement->port);
    }
}
