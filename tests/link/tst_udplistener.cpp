/*
 * Starts the UDP listener in a ListenerThread and sends it announcement datagrams over the
 * loopback, then checks its reports and log lines. The listener takes port 5433, or 5434 when 5433
 * cannot be bound, and each report is "[host]:port" taken from an announcement's fourth and sixth
 * fields. A report is expected only when host or port differs from the last one, and bad datagrams
 * are expected to be dropped without a log line. Where several datagrams must be queued before any
 * is read, the test holds the listener while sending and releases it afterwards.
 */
#include "linkthreads.h"
#include "logcapture.h"

#include <QtTest>

#include <QUdpSocket>

namespace {

// The listener tries firstPort and falls back to secondPort.
const quint16 firstPort = 5433;
const quint16 secondPort = 5434;

// Lines are compared as "level|file|text", as lines() builds them.
const QString startedLine = QStringLiteral("debug|link/udplistener.cpp|UDP listener started");
const QString firstFailedLine
    = QStringLiteral("debug|link/udplistener.cpp|Cannot init udp socket on port 5433");
const QString secondFailedLine
    = QStringLiteral("debug|link/udplistener.cpp|Cannot init udp socket on port 5434");

const QByteArray announcement8093("KESTOV,1.5,x,192.168.1.20,e,8093");
const QByteArray announcement8094("KESTOV,1.5,x,192.168.1.20,e,8094");

QStringList lines(const LogCapture &capture)
{
    QStringList result;
    for (const LogEntry &entry : capture.entries()) {
        // Every level but debug shows as "other", and entries from all files are kept.
        const char *level = entry.type == QtDebugMsg ? "debug" : "other";
        result << QStringLiteral("%1|%2|%3").arg(QLatin1String(level), entry.file, entry.text);
    }
    return result;
}

QHostAddress addressFor(const QString &name)
{
    // "any" stands for every address; other names are parsed as an address.
    return name == QLatin1String("any") ? QHostAddress(QHostAddress::Any) : QHostAddress(name);
}

// Where a datagram for a socket bound to this address can be sent.
QHostAddress loopbackFor(const QString &name)
{
    // A socket bound to every address also hears 127.0.0.1.
    return name == QLatin1String("any") ? QHostAddress(QHostAddress::LocalHost) : addressFor(name);
}

bool hasIpv6Loopback()
{
    QUdpSocket probe;
    // Binding to ::1 fails where the computer has no IPv6 loopback; the probe frees the port when
    // it goes.
    return probe.bind(QHostAddress(QHostAddress::LocalHostIPv6));
}

} // namespace

class tst_UDPListener : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reports_data();
    void reports();
    void droppedDatagramIsSilent_data();
    void droppedDatagramIsSilent();
    void fallbackPort_data();
    void fallbackPort();
    void bothPortsHeld();
};

void tst_UDPListener::init()
{
    // Each probe frees its port at the end of its round; a port held by another program fails the
    // test here instead of sending the listener to its fallback.
    for (quint16 port : { firstPort, secondPort }) {
        QUdpSocket probe;
        QVERIFY2(probe.bind(QHostAddress::Any, port),
                 qPrintable(
                     QStringLiteral("port %1 is not free: %2").arg(port).arg(probe.errorString())));
    }
}

void tst_UDPListener::reports_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArrayList>("datagrams");
    QTest::addColumn<QStringList>("expected");

    const QString loopback = QStringLiteral("127.0.0.1");
    // Five fields instead of six, so the datagram is dropped.
    const QByteArray fiveFields("KESTOV,1.5,x,192.168.1.20,8093");

    // 8093 twice gives one report, then 8094 and back to 8093 give two more: three in all.
    QTest::newRow("repeated and changed ports")
        << loopback
        << QByteArrayList { announcement8093, announcement8093, announcement8094, announcement8093 }
        << QStringList { QStringLiteral("[192.168.1.20]:8093"),
                         QStringLiteral("[192.168.1.20]:8094"),
                         QStringLiteral("[192.168.1.20]:8093") };
    QTest::newRow("bad datagram queued in front of a good one")
        << loopback << QByteArrayList { fiveFields, announcement8093 }
        << QStringList { QStringLiteral("[192.168.1.20]:8093") };
    // Both bad datagrams are dropped, the next 8093 repeats the last report and adds nothing, and
    // only 8094 gives a second report.
    QTest::newRow("dropped datagrams keep the last report")
        << loopback
        << QByteArrayList { announcement8093, QByteArray("KESTOV,1.5,x,192.168.1.20,e,80x"),
                            fiveFields, announcement8093, announcement8094 }
        << QStringList { QStringLiteral("[192.168.1.20]:8093"),
                         QStringLiteral("[192.168.1.20]:8094") };
    // Empty host and port 0 are still reported the first time, so the listener's starting state
    // does not count as an earlier empty announcement.
    QTest::newRow("empty host and port 0 first")
        << loopback
        << QByteArrayList { QByteArray("KESTOV,1.5,x,,e,0"), QByteArray("KESTOV,1.5,x,,e,0"),
                            QByteArray("KESTOV,1.5,x,,e,8093") }
        << QStringList { QStringLiteral("[]:0"), QStringLiteral("[]:8093") };
    // Hosts are compared as exact text, without trimming or folding case.
    QTest::newRow("host with a trailing blank is a change")
        << loopback
        << QByteArrayList { announcement8093, QByteArray("KESTOV,1.5,x,192.168.1.20 ,e,8093") }
        << QStringList { QStringLiteral("[192.168.1.20]:8093"),
                         QStringLiteral("[192.168.1.20 ]:8093") };
    QTest::newRow("host compared case-sensitively")
        << loopback
        << QByteArrayList { QByteArray("KESTOV,1.5,x,Scoring,e,8093"),
                            QByteArray("KESTOV,1.5,x,scoring,e,8093") }
        << QStringList { QStringLiteral("[Scoring]:8093"), QStringLiteral("[scoring]:8093") };
    // The listener also hears datagrams sent to the IPv6 loopback.
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << QByteArrayList { announcement8093 }
                                   << QStringList { QStringLiteral("[192.168.1.20]:8093") };
}

void tst_UDPListener::reports()
{
    QFETCH(QString, target);
    QFETCH(QByteArrayList, datagrams);
    QFETCH(QStringList, expected);

    const QHostAddress address(target);
    if (address.protocol() == QAbstractSocket::IPv6Protocol && !hasIpv6Loopback())
        QSKIP("This computer has no IPv6 loopback");

    LogCapture capture;
    ListenerThread listener;
    // The listener must be running before anything is sent.
    QTRY_COMPARE(lines(capture), QStringList { startedLine });

    // Held while sending, so that each row also shows that queued datagrams are all read.
    QVERIFY(listener.hold());
    QUdpSocket sender;
    for (const QByteArray &datagram : datagrams)
        QVERIFY2(sender.writeDatagram(datagram, address, firstPort) == datagram.size(),
                 qPrintable(sender.errorString()));
    listener.release();

    // Every row ends with a report, so an extra or a missing one shows up before it.
    QTRY_COMPARE(listener.reports, expected);
}

void tst_UDPListener::droppedDatagramIsSilent_data()
{
    QTest::addColumn<QByteArray>("bad");

    // Each row is followed by a good announcement, so the single report shows the bad one was
    // dropped.
    QTest::newRow("too few fields") << QByteArray("a,b,c");
    QTest::newRow("port not a number") << QByteArray("KESTOV,1.5,x,192.168.1.20,e,80x");
    QTest::newRow("line feed in the host")
        << QByteArray("KESTOV,1.5,x,192.168.1.20\n12:00:00.000 Connecté,e,8093");
    // A paragraph separator in the host, as the row name says, is treated like the line feed
    // above.
    QTest::newRow("paragraph separator in the host")
        << QByteArray("KESTOV,1.5,x,192.168.1.20\xe2\x80\xa9,e,8093");
}

void tst_UDPListener::droppedDatagramIsSilent()
{
    QFETCH(QByteArray, bad);

    LogCapture capture;
    ListenerThread listener;
    QTRY_COMPARE(lines(capture), QStringList { startedLine });

    // Held while sending, so that the good datagram waits behind the bad one.
    QVERIFY(listener.hold());
    QUdpSocket sender;
    for (const QByteArray &datagram : { bad, announcement8093 })
        QVERIFY2(sender.writeDatagram(datagram, QHostAddress::LocalHost, firstPort)
                     == datagram.size(),
                 qPrintable(sender.errorString()));
    listener.release();

    // The report comes after the bad datagram was dropped, so a line for it would be in by now.
    QTRY_COMPARE(listener.reports, QStringList { QStringLiteral("[192.168.1.20]:8093") });
    // Still only the start line: the dropped datagram wrote nothing.
    QCOMPARE(lines(capture), QStringList { startedLine });
}

void tst_UDPListener::fallbackPort_data()
{
    QTest::addColumn<QString>("holderAddress");
    // The bind mode as an int, so that a row can combine flags.
    QTest::addColumn<int>("holderMode");

    const int plain = QAbstractSocket::DefaultForPlatform;
    QTest::newRow("held on every address") << QStringLiteral("any") << plain;
    QTest::newRow("held on 127.0.0.1") << QStringLiteral("127.0.0.1") << plain;
    QTest::newRow("held on ::1") << QStringLiteral("::1") << plain;
    // Sharing takes both sides; the listener must not be the second one.
    QTest::newRow("held shareable on every address")
        << QStringLiteral("any")
        << int(QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

void tst_UDPListener::fallbackPort()
{
    QFETCH(QString, holderAddress);
    QFETCH(int, holderMode);

    if (holderAddress == QLatin1String("::1") && !hasIpv6Loopback())
        QSKIP("This computer has no IPv6 loopback");

    QUdpSocket holder;
    QVERIFY2(
        holder.bind(addressFor(holderAddress), firstPort, QAbstractSocket::BindMode(holderMode)),
        qPrintable(holder.errorString()));

    LogCapture capture;
    ListenerThread listener;
    // The listener tried 5433, failed, and started on 5434.
    QTRY_COMPARE(lines(capture), (QStringList { firstFailedLine, startedLine }));

    // What goes to 5433 stays with the holder; the listener hears 5434 only.
    QUdpSocket sender;
    QVERIFY2(sender.writeDatagram(announcement8093, loopbackFor(holderAddress), firstPort)
                 == announcement8093.size(),
             qPrintable(sender.errorString()));
    // The holder receiving the datagram proves it went to the holder and not to the listener.
    QTRY_VERIFY(holder.hasPendingDatagrams());
    QVERIFY2(sender.writeDatagram(announcement8094, QHostAddress::LocalHost, secondPort)
                 == announcement8094.size(),
             qPrintable(sender.errorString()));
    // Only the announcement sent to 5434 is reported.
    QTRY_COMPARE(listener.reports, QStringList { QStringLiteral("[192.168.1.20]:8094") });
}

void tst_UDPListener::bothPortsHeld()
{
    QUdpSocket firstHolder;
    QVERIFY2(firstHolder.bind(QHostAddress::Any, firstPort), qPrintable(firstHolder.errorString()));
    QUdpSocket secondHolder;
    QVERIFY2(secondHolder.bind(QHostAddress::Any, secondPort),
             qPrintable(secondHolder.errorString()));

    LogCapture capture;
    ListenerThread listener;
    // Both ports fail and no start line follows.
    QTRY_COMPARE(lines(capture), (QStringList { firstFailedLine, secondFailedLine }));

    QUdpSocket sender;
    for (quint16 port : { firstPort, secondPort })
        QVERIFY2(sender.writeDatagram(announcement8093, QHostAddress::LocalHost, port)
                     == announcement8093.size(),
                 qPrintable(sender.errorString()));
    // Both holders received their datagrams before the listener's reports are checked.
    QTRY_VERIFY(firstHolder.hasPendingDatagrams());
    QTRY_VERIFY(secondHolder.hasPendingDatagrams());

    listener.sync();
    QCOMPARE(listener.reports, QStringList());
    QCOMPARE(lines(capture), (QStringList { firstFailedLine, secondFailedLine }));
}

QTEST_GUILESS_MAIN(tst_UDPListener)
#include "tst_udplistener.moc"
