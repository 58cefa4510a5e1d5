#include "announcement.h"

#include <QtTest>

class tst_Announcement : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_Announcement::parse_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("isAnnouncement");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    const QString address = QStringLiteral("192.168.1.20");

    QTest::newRow("six fields") << QByteArray("a,b,c,192.168.1.20,e,8093") << true << address
                                << 8093;
    QTest::newRow("five fields") << QByteArray("a,b,c,192.168.1.20,8093") << false << QString()
                                 << 0;
    QTest::newRow("eight fields") << QByteArray("a,b,c,192.168.1.20,e,8093,9999,x") << true
                                  << address << 8093;
    QTest::newRow("empty datagram") << QByteArray() << false << QString() << 0;
    QTest::newRow("only empty fields") << QByteArray(",,,,,") << false << QString() << 0;

    QTest::newRow("port 80x") << QByteArray("a,b,c,192.168.1.20,e,80x") << false << QString() << 0;
    QTest::newRow("empty port") << QByteArray("a,b,c,192.168.1.20,e,") << false << QString() << 0;
    QTest::newRow("blank before the port")
        << QByteArray("a,b,c,192.168.1.20,e, 8093") << true << address << 8093;
    QTest::newRow("line feed after the port")
        << QByteArray("a,b,c,192.168.1.20,e,8093\n") << true << address << 8093;
    QTest::newRow("blank inside the port")
        << QByteArray("a,b,c,192.168.1.20,e,80 93") << false << QString() << 0;
    QTest::newRow("hexadecimal port")
        << QByteArray("a,b,c,192.168.1.20,e,0x1F9D") << false << QString() << 0;
    QTest::newRow("signed port") << QByteArray("a,b,c,192.168.1.20,e,+8093") << true << address
                                 << 8093;
    // The link decides what to do with a port no TCP server can have.
    QTest::newRow("negative port")
        << QByteArray("a,b,c,192.168.1.20,e,-1") << true << address << -1;
    QTest::newRow("largest int port")
        << QByteArray("a,b,c,192.168.1.20,e,2147483647") << true << address << 2147483647;
    QTest::newRow("port beyond int")
        << QByteArray("a,b,c,192.168.1.20,e,2147483648") << false << QString() << 0;

    QTest::newRow("zero byte cuts the fields off")
        << QByteArrayLiteral("a,b,c,192.168.1.20\0,e,8093") << false << QString() << 0;
    QTest::newRow("zero byte inside the port") << QByteArrayLiteral("a,b,c,192.168.1.20,e,80\0"
                                                                    "93")
                                               << true << address << 80;

    QTest::newRow("empty host") << QByteArray("a,b,c,,e,8093") << true << QString() << 8093;
    QTest::newRow("host with a trailing blank") << QByteArray("a,b,c,192.168.1.20 ,e,8093") << true
                                                << QStringLiteral("192.168.1.20 ") << 8093;
    QTest::newRow("host name in UTF-8") << QByteArray("a,b,c,h\xc3\xb4te-sc\xc3\xa9nique,e,8093")
                                        << true << QStringLiteral("hôte-scénique") << 8093;
    // No host name holds one, and a line feed would forge lines in the activity log.
    QTest::newRow("line feed in the host")
        << QByteArray("a,b,c,192.168.1.20\n12:00:00.000 Connecté,e,8093") << false << QString()
        << 0;
    QTest::newRow("tab in the host") << QByteArray("a,b,c,192.168\t.1.20,e,8093") << false
                                     << QString() << 0;
    QTest::newRow("DEL in the host") << QByteArray("a,b,c,192.168.1.20\x7f,e,8093") << false
                                     << QString() << 0;
    QTest::newRow("carriage return ending the host")
        << QByteArray("a,b,c,192.168.1.20\r,e,8093") << false << QString() << 0;
    QTest::newRow("control characters in unread fields")
        << QByteArray("a\n,b\t,c\x7f,192.168.1.20,e\x01,8093,\x1f") << true << address << 8093;
    QTest::newRow("markup in the host is a host all the same")
        << QByteArray("a,b,c,<h1 style='color:red'>x</h1>,e,8093") << true
        << QStringLiteral("<h1 style='color:red'>x</h1>") << 8093;
    QTest::newRow("bad UTF-8 in an unread field")
        << QByteArray("\xff\xfe,b,c,192.168.1.20,e,8093") << true << address << 8093;
}

void tst_Announcement::parse()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, isAnnouncement);
    QFETCH(QString, host);
    QFETCH(int, port);

    const std::optional<Announcement> announcement = Announcement::parse(datagram);
    QCOMPARE(announcement.has_value(), isAnnouncement);
    if (!announcement)
        return;
    QCOMPARE(announcement->host, host);
    QCOMPARE(announcement->port, port);
}

QTEST_GUILESS_MAIN(tst_Announcement)
#include "tst_announcement.moc"
