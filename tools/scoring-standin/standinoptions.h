// Settings of one stand-in run, filled from the command line.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

struct StandInOptions
{
    QHostAddress announceAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 announcePort = 5433; // 0: no announcements
    int intervalMs = 1000;
    QString announcedHost = QStringLiteral("127.0.0.1");

    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    // 0 lets the system choose a free port.
    quint16 port = 0;

    // Documents per second, paced per batch: the tick interval is qRound(1000 * batch / rate) ms,
    // so batch 3 at 2.0 ticks every 1500 ms.
    double rate = 2.0;
    qint64 count = -1; // -1: no end
    bool closeAfter = false;
    QStringList files;

    quint32 seed = 0;
    bool sequence = false;
    // Target compact size of a generated document; 0 adds no padding.
    int size = 0;

    bool badJson = false;
    bool empty = false;
    bool crlf = false;
    bool split = false;
    int batch = 1;
    bool cut = false;
    bool pretty = false;

    QString logPath;
    bool logTimes = false;
};
