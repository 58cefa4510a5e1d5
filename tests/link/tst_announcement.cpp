/*
 * Checks Announcement::parse against a table of datagrams. Each row gives the raw bytes, whether
 * they must be accepted, and the host and port expected when they are. The rows treat the fourth
 * comma-separated field as the host and the sixth as the port. They cover the field count, the
 * forms a port may take and the int range, zero bytes, and which Unicode characters a host may
 * hold. parse() runs the parser once per row and compares host and port only for accepted rows.
 */
#include "announcement.h"

#include <QtTest>

// QtTest finds the slots through moc, and runs parse() once per row that parse_data() adds.
class tst_Announcement : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

// Rejected rows carry QString() and 0 only to fill their columns; parse() never compares them.
void tst_Announcement::parse_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("isAnnouncement");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // Shared by the accepted rows whose host field is this plain address.
    const QString address = QStringLiteral("192.168.1.20");

    // Six fields is the least that reaches the port, at index 5; one field fewer, below, is
    // rejected.
    QTest::newRow("six fields") << QByteArray("a,b,c,192.168.1.20,e,8093") << true << address
                                << 8093;
    QTest::newRow("five fields") << QByteArray("a,b,c,192.168.1.20,8093") << false << QString()
                                 << 0;
    // Fields after the sixth are ignored, so 9999 never replaces 8093.
    QTest::newRow("eight fields") << QByteArray("a,b,c,192.168.1.20,e,8093,9999,x") << true
                                  << address << 8093;
    QTest::newRow("empty datagram") << QByteArray() << false << QString() << 0;
    // Enough fields, but an empty port is no number.
    QTest::newRow("only empty fields") << QByteArray(",,,,,") << false << QString() << 0;

    // The whole field must be a number: a valid prefix such as 80 is not taken.
    QTest::newRow("port 80x") << QByteArray("a,b,c,192.168.1.20,e,80x") << false << QString() << 0;
    QTest::newRow("empty port") << QByteArray("a,b,c,192.168.1.20,e,") << false << QString() << 0;
    // With the line feed row, this shows blanks around the port are allowed; the row with a blank
    // inside shows they are not allowed between digits.
    QTest::newRow("blank before the port")
        << QByteArray("a,b,c,192.168.1.20,e, 8093") << true << address << 8093;
    QTest::newRow("line feed after the port")
        << QByteArray("a,b,c,192.168.1.20,e,8093\n") << true << address << 8093;
    QTest::newRow("blank inside the port")
        << QByteArray("a,b,c,192.168.1.20,e,80 93") << false << QString() << 0;
    // Only base ten is read, so the 0x prefix fails.
    QTest::newRow("hexadecimal port")
        << QByteArray("a,b,c,192.168.1.20,e,0x1F9D") << false << QString() << 0;
    QTest::newRow("signed port") << QByteArray("a,b,c,192.168.1.20,e,+8093") << true << address
                                 << 8093;
    // The link decides what to do with a port no TCP server can have.
    QTest::newRow("negative port")
        << QByteArray("a,b,c,192.168.1.20,e,-1") << true << address << -1;
    // 2147483647 is INT_MAX, the largest port kept; one more, in the next row, overflows int and
    // rejects the datagram.
    QTest::newRow("largest int port")
        << QByteArray("a,b,c,192.168.1.20,e,2147483647") << true << address << 2147483647;
    QTest::newRow("port beyond int")
        << QByteArray("a,b,c,192.168.1.20,e,2147483648") << false << QString() << 0;

    // The text ends at the first zero byte, leaving four fields and no port.
    QTest::newRow("zero byte cuts the fields off")
        << QByteArrayLiteral("a,b,c,192.168.1.20\0,e,8093") << false << QString() << 0;
    // Here the cut leaves "80", so the port reads as 80 and the bytes after the zero are lost.
    QTest::newRow("zero byte inside the port") << QByteArrayLiteral("a,b,c,192.168.1.20,e,80\0"
                                                                    "93")
                                               << true << address << 80;

    // An empty host does not reject the datagram; only the port decides that.
    QTest::newRow("empty host") << QByteArray("a,b,c,,e,8093") << true << QString() << 8093;
    // The host is kept as it stands, blank included, unlike the port.
    QTest::newRow("host with a trailing blank") << QByteArray("a,b,c,192.168.1.20 ,e,8093") << true
                                                << QStringLiteral("192.168.1.20 ") << 8093;
    QTest::newRow("host name in UTF-8") << QByteArray("a,b,c,h\xc3\xb4te-sc\xc3\xa9nique,e,8093")
                                        << true << QStringLiteral("hôte-scénique") << 8093;
    // No host name holds one, and a line feed would forge lines in the activity log.
    QTest::newRow("line feed in the host")
        << QByteArray("a,b,c,192.168.1.20\n12:00:00.000 Connecté,e,8093") << false << QString()
        << 0;
    // Tab, DEL and carriage return are control characters, and any of them in the host rejects the
    // datagram.
    QTest::newRow("tab in the host") << QByteArray("a,b,c,192.168\t.1.20,e,8093") << false
                                     << QString() << 0;
    QTest::newRow("DEL in the host") << QByteArray("a,b,c,192.168.1.20\x7f,e,8093") << false
                                     << QString() << 0;
    QTest::newRow("carriage return ending the host")
        << QByteArray("a,b,c,192.168.1.20\r,e,8093") << false << QString() << 0;
    // Each of these breaks a line or starts a block in the activity log.
    const QByteArray forgedLine("12:00:00.000 Connect\xc3\xa9 \xc3\xa0 10.0.0.1:8093");
    QTest::newRow("line separator in the host")
        << QByteArray("a,b,c,192.168.1.20\xe2\x80\xa8") + forgedLine + ",e,8093" << false
        << QString() << 0;
    QTest::newRow("paragraph separator in the host")
        << QByteArray("a,b,c,192.168.1.20\xe2\x80\xa9") + forgedLine + ",e,8093" << false
        << QString() << 0;
    // U+0085 is a control character too, though it takes two bytes in UTF-8.
    QTest::newRow("next line in the host")
        << QByteArray("a,b,c,192.168.1.20\xc2\x85,e,8093") << false << QString() << 0;
    // U+FDD0 to U+FDEF, and the last two code points of every plane, as in the next three rows,
    // are noncharacters.
    QTest::newRow("noncharacter U+FDD0 in the host")
        << QByteArray("a,b,c,192.168.1.20\xef\xb7\x90,e,8093") << false << QString() << 0;
    QTest::newRow("noncharacter U+FFFE in the host")
        << QByteArray("a,b,c,192.168.1.20\xef\xbf\xbe,e,8093") << false << QString() << 0;
    QTest::newRow("noncharacter U+10FFFF in the host")
        << QByteArray("a,b,c,192.168.1.20\xf4\x8f\xbf\xbf,e,8093") << false << QString() << 0;
    QTest::newRow("noncharacter U+1FFFE in the host")
        << QByteArray("a,b,c,192.168.1.20\xf0\x9f\xbf\xbe,e,8093") << false << QString() << 0;
    // Shows the host turned around, or hides part of it.
    QTest::newRow("right-to-left override in the host")
        << QByteArray("a,b,c,\xe2\x80\xaemoc.elpmaxe,e,8093") << false << QString() << 0;
    // Zero width space, soft hyphen and language tags are format characters and are rejected,
    // though nothing shows them.
    QTest::newRow("zero width space in the host")
        << QByteArray("a,b,c,192.168.1.20\xe2\x80\x8b,e,8093") << false << QString() << 0;
    QTest::newRow("soft hyphen in the host")
        << QByteArray("a,b,c,sc\xc2\xadoring,e,8093") << false << QString() << 0;
    QTest::newRow("language tag in the host")
        << QByteArray("a,b,c,scoring\xf3\xa0\x80\x81,e,8093") << false << QString() << 0;
    // Private use characters in both the BMP and plane 15 are rejected.
    QTest::newRow("private use U+E000 in the host")
        << QByteArray("a,b,c,192.168.1.20\xee\x80\x80,e,8093") << false << QString() << 0;
    QTest::newRow("private use U+F0000 in the host")
        << QByteArray("a,b,c,192.168.1.20\xf3\xb0\x80\x80,e,8093") << false << QString() << 0;
    // U+0378 has no character assigned, so its category is unassigned and it is rejected.
    QTest::newRow("unassigned U+0378 in the host")
        << QByteArray("a,b,c,192.168.1.20\xcd\xb8,e,8093") << false << QString() << 0;

    // Letters of any script pass, and the host comes back as decoded UTF-8, not in an ASCII form.
    QTest::newRow("IDN host in Latin letters") << QByteArray("a,b,c,bücher.example,e,8093") << true
                                               << QStringLiteral("bücher.example") << 8093;
    QTest::newRow("IDN host in Cyrillic letters")
        << QByteArray("a,b,c,пример.рф,e,8093") << true << QStringLiteral("пример.рф") << 8093;
    QTest::newRow("IDN host in Japanese letters")
        << QByteArray("a,b,c,例え.jp,e,8093") << true << QStringLiteral("例え.jp") << 8093;
    // Colons, percent signs and brackets are plain punctuation and stay in the host.
    QTest::newRow("IPv6 host with a zone") << QByteArray("a,b,c,fe80::1%eth0,e,8093") << true
                                           << QStringLiteral("fe80::1%eth0") << 8093;
    QTest::newRow("bracketed IPv6 host with a zone")
        << QByteArray("a,b,c,[fe80::1%eth0],e,8093") << true << QStringLiteral("[fe80::1%eth0]")
        << 8093;
    // A pair of surrogates is one character, judged as such.
    QTest::newRow("emoji in the host") << QByteArray("a,b,c,piste\xf0\x9f\x8f\x87,e,8093") << true
                                       << QStringLiteral("piste\U0001F3C7") << 8093;
    // The decoder puts a printable replacement character in place of the bad bytes.
    QTest::newRow("bad UTF-8 in the host")
        << QByteArray("a,b,c,h\xffst,e,8093") << true << QStringLiteral("h\uFFFDst") << 8093;
    // Only the host and port fields are checked, so bytes that would reject a host pass in the
    // other fields.
    QTest::newRow("control characters in unread fields")
        << QByteArray("a\n,b\t,c\x7f,192.168.1.20,e\x01,8093,\x1f") << true << address << 8093;
    // The host is returned unescaped; whoever shows it must treat it as text.
    QTest::newRow("markup in the host is a host all the same")
        << QByteArray("a,b,c,<h1 style='color:red'>x</h1>,e,8093") << true
        << QStringLiteral("<h1 style='color:red'>x</h1>") << 8093;
    // Bad UTF-8 outside the host does not reject the datagram either.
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
    // Checked first, so that host and port are only compared when the row expects an announcement.
    QCOMPARE(announcement.has_value(), isAnnouncement);
    if (!announcement)
        return;
    QCOMPARE(announcement->host, host);
    QCOMPARE(announcement->port, port);
}

// Builds a main on QCoreApplication; the .moc include follows because the Q_OBJECT class is
// declared in this file.
QTEST_GUILESS_MAIN(tst_Announcement)
#include "tst_announcement.moc"
