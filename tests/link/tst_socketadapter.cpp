/*
 * Runs the link's socket adapter in a LinkThread and plays the scoring server with a QTcpServer on
 * the loopback, so that the test thread controls each byte the link reads. Requests go in as
 * signals emitted on link->window, and results come back as the counted connected, disconnected
 * and received reports, the delivered documents and the diagnostic lines. Every test compares the
 * whole list of lines written by link/socketadapter.cpp, in order, so any extra, missing or
 * reordered line fails it. init gives each test a fresh capture, link and listening server, and
 * cleanup stops the link before anything is destroyed.
 */
#include "linkthreads.h"
#include "logcapture.h"
#include "unansweredport.h"

#include <QtNetwork>
#include <QtTest>

#include <memory>

// How the connection in a reportSequences row ends, or that it never opens.
enum class Scenario { OperatorDisconnects, SecondDisconnectRequest, ServerCloses, RefusedPort };
Q_DECLARE_METATYPE(Scenario)

namespace {

// Passed as a string to connectToServer, and shown quoted in the "Connecting to" line.
const QString host = QStringLiteral("127.0.0.1");
// These strings must match the link's lines character for character, including the double spaces
// and quotes.
const QString reading = QStringLiteral("Reading from socket");
const QString disconnectingFalse = QStringLiteral("Disconnecting from server with error= false");
const QString disconnectingTrue = QStringLiteral("Disconnecting from server with error= true");
const QString cannotConnect = QStringLiteral("critical: Cannot connect to KESTOV !");

// %1 stands for the port.
const QString connectingTemplate = QStringLiteral("Connecting to  \"127.0.0.1\" , port  %1");

QString connecting(int port)
{
    return connectingTemplate.arg(port);
}

} // namespace

// peer is the server's side of the current connection; it belongs to the server, so it goes away
// with server in cleanup.
class tst_SocketAdapter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void framing_data();
    void framing();
    void cutConnectionThenNewOne();
    void oversizedDocumentThenGoodOne();
    void reportSequences_data();
    void reportSequences();
    void outOfRangePort_data();
    void outOfRangePort();
    void requestWhileConnected();
    void attemptNobodyAnswers();

private:
    // Returns false instead of failing, so each caller wraps it in QVERIFY.
    bool openConnection();
    // The link's diagnostic lines in order; critical ones carry the prefix "critical: ".
    QStringList lines() const;
    QList<bool> disconnections() const { return link->disconnections(); }
    QByteArrayList documents() const { return link->documents(); }
    // The link writes one reading line per read, so this count tells how far it has read.
    int readingLines() const { return lines().count(reading); }

    std::unique_ptr<LogCapture> capture;
    std::unique_ptr<LinkThread> link;
    std::unique_ptr<QTcpServer> server;
    QTcpSocket *peer = nullptr;
};

// The capture is created before the link so that the link's first lines are already caught;
// listen() without a port takes any free one.
void tst_SocketAdapter::init()
{
    capture = std::make_unique<LogCapture>();
    link = std::make_unique<LinkThread>();

    server = std::make_unique<QTcpServer>();
    QVERIFY2(server->listen(QHostAddress::LocalHost), qPrintable(server->errorString()));
    peer = nullptr;
}

// The link is stopped first, while the server and its peer still exist; resetting the server also
// deletes peer.
void tst_SocketAdapter::cleanup()
{
    QVERIFY(link->stop());
    server.reset();
    link.reset();
    capture.reset();
}

bool tst_SocketAdapter::openConnection()
{
    const int before = link->connected.count();
    emit link->window.connectToServer(host, server->serverPort());
    // Comparing with the count taken before the request also catches a doubled connected report.
    if (!link->connected.wait(5000) || link->connected.count() != before + 1)
        return false;
    if (!server->hasPendingConnections() && !server->waitForNewConnection(5000))
        return false;
    peer = server->nextPendingConnection();
    return peer != nullptr;
}

QStringList tst_SocketAdapter::lines() const
{
    QStringList result;
    // Lines from other source files are left out, so only the adapter's own lines are compared.
    for (const LogEntry &entry : capture->entries()) {
        if (entry.file != QLatin1String("link/socketadapter.cpp"))
            continue;
        // For example the critical "Cannot connect to KESTOV !" becomes the cannotConnect string.
        result << (entry.type == QtCriticalMsg ? QStringLiteral("critical: ") + entry.text
                                               : entry.text);
    }
    return result;
}

void tst_SocketAdapter::framing_data()
{
    // Each arrival is written on its own; expectedLines are the lines between the "Connecting to"
    // line and the two closing lines.
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QByteArrayList>("expectedDocuments");
    QTest::addColumn<QStringList>("expectedLines");

    QTest::newRow("one arrival") << QByteArrayList { "{\"a\":1}\x04" }
                                 << QByteArrayList { "{\"a\":1}" } << QStringList { reading };
    QTest::newRow("three arrivals")
        << QByteArrayList { "{\"rank", "ing\":[1,", "2]}\x04" }
        << QByteArrayList { "{\"ranking\":[1,2]}" } << QStringList { reading, reading, reading };
    // Two arrivals give two reading lines but three documents, the third completed by the second
    // arrival.
    QTest::newRow("two and a half documents")
        << QByteArrayList { "{\"a\":1}\x04[2]\x04{\"c\":", "3}\x04" }
        << QByteArrayList { "{\"a\":1}", "[2]", "{\"c\":3}" } << QStringList { reading, reading };
    // Documents are delivered without their line feeds.
    QTest::newRow("line feeds") << QByteArrayList { "{\n\"a\":\n1\n}\n\x04" }
                                << QByteArrayList { "{\"a\":1}" } << QStringList { reading };
    // Carriage returns and blanks go too: "{\r\n\"a\": 1\r\n}\r\n" reaches the link as "{\r\"a\":
    // 1\r}\r" and is delivered as "{\"a\":1}", so documents come out in compact form, not as raw
    // bytes.
    QTest::newRow("carriage returns and line feeds")
        << QByteArrayList { "{\r\n\"a\": 1\r\n}\r\n\x04" } << QByteArrayList { "{\"a\":1}" }
        << QStringList { reading };
    // The empty document between the two end bytes is not delivered; it gives a parsing error at
    // offset 0.
    QTest::newRow("two end bytes in a row")
        << QByteArrayList { "[1]\x04\x04" } << QByteArrayList { "[1]" }
        << QStringList { reading, QStringLiteral("Parsing error:  \"illegal value\"  offset:  0") };
    // "hello" fails at offset 1, and the good document after it still arrives.
    QTest::newRow("not JSON, then a good document")
        << QByteArrayList { "hello\x04{\"a\":1}\x04" } << QByteArrayList { "{\"a\":1}" }
        << QStringList { reading, QStringLiteral("Parsing error:  \"illegal value\"  offset:  1") };
    QTest::newRow("array top level")
        << QByteArrayList { "[{\"a\":1},2]\x04" } << QByteArrayList { "[{\"a\":1},2]" }
        << QStringList { reading };
    QTest::newRow("accented names")
        << QByteArrayList { "{\"nom\":\"Hélène Müller\"}\x04" }
        << QByteArrayList { "{\"nom\":\"Hélène Müller\"}" } << QStringList { reading };
}

void tst_SocketAdapter::framing()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QByteArrayList, expectedDocuments);
    QFETCH(QStringList, expectedLines);

    QVERIFY(openConnection());
    for (int i = 0; i < arrivals.size(); ++i) {
        // One arrival at a time: the next is written only once the link has read this one.
        QCOMPARE(peer->write(arrivals.at(i)), qint64(arrivals.at(i).size()));
        QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
        QTRY_COMPARE(readingLines(), i + 1);
    }
    // Queued behind the last reading, so every document has been reported before it.
    emit link->window.disconnectFromServer(false);
    QTRY_COMPARE(link->disconnected.count(), 2);

    QCOMPARE(documents(), expectedDocuments);
    const int port = server->serverPort();
    const QStringList expected = QStringList(connecting(port)) + expectedLines
        + QStringList { disconnectingFalse, disconnectingTrue };
    QCOMPARE(lines(), expected);
}

void tst_SocketAdapter::cutConnectionThenNewOne()
{
    QVERIFY(openConnection());
    // Half a document with no end byte, left pending in the link when the server closes.
    peer->write("{\"cut\":[1,");
    QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
    QTRY_COMPARE(readingLines(), 1);
    peer->close();
    QTRY_COMPARE(link->disconnected.count(), 2);

    // The cut-off bytes must not spoil the first document of the next connection.
    QVERIFY(openConnection());
    peer->write("{\"b\":2}\x04");
    QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
    QVERIFY(link->received.wait(5000));
    // Only the new document arrives, so the pending bytes were discarded with the old connection.
    QCOMPARE(documents(), QByteArrayList { "{\"b\":2}" });
    // Opening the second connection adds no disconnected report; both reports are from the first
    // connection's loss.
    QCOMPARE(disconnections(), (QList<bool> { true, true }));
    const int port = server->serverPort();
    QCOMPARE(lines(),
             (QStringList { connecting(port), reading, QStringLiteral("Handling socket error"),
                            QStringLiteral("\"The remote host closed the connection\""),
                            disconnectingTrue, connecting(port), reading }));
}

void tst_SocketAdapter::oversizedDocumentThenGoodOne()
{
    QVERIFY(openConnection());
    // One byte more than the link accepts; the expected line below ties that limit to 67108864
    // bytes.
    const QByteArray oversized(StreamFramer::maxDocumentSize + 1, ' ');
    peer->write(oversized);
    // No flush: the QTRY wait below runs the event loop, which sends the buffered bytes.
    peer->write("\x04{\"ok\":true}\x04");
    // Thirty seconds leave time for moving 64 MiB through the loopback.
    QTRY_COMPARE_WITH_TIMEOUT(link->received.count(), 1, 30000);

    QCOMPARE(documents(), QByteArrayList { "{\"ok\":true}" });
    QStringList withoutReading = lines();
    // The number of reads depends on how the 64 MiB arrive, so reading lines are not compared.
    withoutReading.removeAll(reading);
    QCOMPARE(withoutReading,
             (QStringList { connecting(server->serverPort()),
                            QStringLiteral("Document larger than  67108864 bytes, dropped") }));
    // The connection stays open.
    QCOMPARE(link->disconnected.count(), 0);
}

void tst_SocketAdapter::reportSequences_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QList<bool>>("expectedReports");
    QTest::addColumn<QStringList>("expectedLines");

    // The port is not known until the test runs, so rows keep the template with %1 and
    // reportSequences fills it in.
    const QString connectingLine = connectingTemplate;
    QTest::newRow("the operator disconnects")
        << Scenario::OperatorDisconnects << QList<bool> { true, false }
        << QStringList { connectingLine, disconnectingFalse, disconnectingTrue };
    QTest::newRow("a second disconnection request")
        << Scenario::SecondDisconnectRequest << QList<bool> { true, false, false }
        << QStringList { connectingLine, disconnectingFalse, disconnectingTrue,
                         disconnectingFalse };
    QTest::newRow("the server closes")
        << Scenario::ServerCloses << QList<bool> { true, true }
        << QStringList { connectingLine, QStringLiteral("Handling socket error"),
                         QStringLiteral("\"The remote host closed the connection\""),
                         disconnectingTrue };
    QTest::newRow("a refused port")
        << Scenario::RefusedPort << QList<bool> { true, true }
        << QStringList { connectingLine, QStringLiteral("Handling socket error"),
                         QStringLiteral("\"Connection refused\""), cannotConnect };
}

void tst_SocketAdapter::reportSequences()
{
    QFETCH(Scenario, scenario);
    QFETCH(QList<bool>, expectedReports);
    QFETCH(QStringList, expectedLines);

    // Read before the switch: once the server is closed, serverPort() returns 0.
    int port = server->serverPort();
    switch (scenario) {
    case Scenario::OperatorDisconnects:
        QVERIFY(openConnection());
        emit link->window.disconnectFromServer(false);
        break;
    case Scenario::SecondDisconnectRequest:
        QVERIFY(openConnection());
        emit link->window.disconnectFromServer(false);
        // The repeated request adds one more false report and one more closing line with error=
        // false.
        emit link->window.disconnectFromServer(false);
        break;
    case Scenario::ServerCloses:
        QVERIFY(openConnection());
        peer->close();
        break;
    case Scenario::RefusedPort:
        // Nobody listens there any more.
        server->close();
        emit link->window.connectToServer(host, port);
        break;
    }
    // A refusal is reported at once, well before the ten-second wait would end.
    QTRY_COMPARE_WITH_TIMEOUT(link->disconnected.count(), expectedReports.size(), 5000);
    QCOMPARE(disconnections(), expectedReports);
    QCOMPARE(link->connected.count(), scenario == Scenario::RefusedPort ? 0 : 1);
    // Replaces the unfilled template with the line for the real port, e.g. "... port  40000".
    expectedLines.replaceInStrings(connectingTemplate, connecting(port));
    QCOMPARE(lines(), expectedLines);
}

void tst_SocketAdapter::outOfRangePort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("plusServerPort");
    // Each row expects a cannot-connect line and no connection at all.
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("above 65535") << 65536 << false;
    // Cut down to 16 bits it would reach the listening server.
    QTest::newRow("low 16 bits name a listening port") << 65536 << true;
}

void tst_SocketAdapter::outOfRangePort()
{
    QFETCH(int, port);
    QFETCH(bool, plusServerPort);
    if (plusServerPort)
        port += server->serverPort();

    emit link->window.connectToServer(host, port);
    // The failed attempt gives one report, true, and the operator's request then adds a second
    // one, false.
    QTRY_COMPARE_WITH_TIMEOUT(link->disconnected.count(), 1, 5000);
    // Any further report of the attempt would arrive before the answer to this one.
    emit link->window.disconnectFromServer(false);
    QTRY_COMPARE(link->disconnected.count(), 2);

    QCOMPARE(disconnections(), (QList<bool> { true, false }));
    QCOMPARE(link->connected.count(), 0);
    QCOMPARE(lines(), (QStringList { connecting(port), cannotConnect, disconnectingFalse }));
    // No connection reached the server, not even in the last row.
    QVERIFY(!server->hasPendingConnections());
}

void tst_SocketAdapter::requestWhileConnected()
{
    QVERIFY(openConnection());
    const int port = server->serverPort();
    // The second request is expected to be logged with its host and port and otherwise ignored.
    const QString ignored
        = QStringLiteral("Already connected, ignoring the request to connect to  \"127.0.0.1\" , "
                         "port  %1")
              .arg(port);
    emit link->window.connectToServer(host, port);
    QTRY_VERIFY(lines().contains(ignored));

    // The open connection still delivers its documents.
    peer->write("[1]\x04");
    QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
    QVERIFY(link->received.wait(5000));
    emit link->window.disconnectFromServer(false);
    QTRY_COMPARE(link->disconnected.count(), 2);

    QCOMPARE(documents(), QByteArrayList { "[1]" });
    // Still one connection: the ignored request opened nothing, and no second connection waits at
    // the server.
    QCOMPARE(link->connected.count(), 1);
    QCOMPARE(disconnections(), (QList<bool> { true, false }));
    QCOMPARE(lines(),
             (QStringList { connecting(port), ignored, reading, disconnectingFalse,
                            disconnectingTrue }));
    QVERIFY(!server->hasPendingConnections());
}

void tst_SocketAdapter::attemptNobodyAnswers()
{
    const UnansweredPort unanswered;
    // The port is used only if preparing it gave no error.
    QVERIFY2(unanswered.error().isEmpty(), qPrintable(unanswered.error()));
    const int port = unanswered.port();

    emit link->window.connectToServer(host, port);
    // The attempt ends on the link's side without any answer, so the wait allows up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(link->disconnected.count(), 1, 30000);
    emit link->window.disconnectFromServer(false);
    QTRY_COMPARE(link->disconnected.count(), 2);

    QCOMPARE(disconnections(), (QList<bool> { true, false }));
    QCOMPARE(link->connected.count(), 0);
    QCOMPARE(lines(), (QStringList { connecting(port), cannotConnect, disconnectingFalse }));
}

QTEST_MAIN(tst_SocketAdapter)
#include "tst_socketadapter.moc"
