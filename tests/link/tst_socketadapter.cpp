#include "logcapture.h"
#include "socketadapter.h"

#include <QtNetwork>
#include <QtTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Plays the main window: sends the requests and receives the reports in the GUI thread.
class Window : public QObject
{
    Q_OBJECT

signals:
    void connectToServer(const QString &host, int port);
    void disconnectFromServer(bool error);

    void connectedToServer();
    void disconnectedFromServer(bool error);
    void processJsonDoc(const QJsonDocument &jsonDoc);
};

enum class Scenario { OperatorDisconnects, SecondDisconnectRequest, ServerCloses, RefusedPort };
Q_DECLARE_METATYPE(Scenario)

namespace {

const QString host = QStringLiteral("127.0.0.1");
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

// Closes raw sockets however the test ends.
struct Descriptors
{
    ~Descriptors()
    {
        for (int fd : list)
            ::close(fd);
    }
    std::vector<int> list;
};

} // namespace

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
    bool openConnection();
    // The link's diagnostic lines in order; critical ones carry the prefix "critical: ".
    QStringList lines() const;
    QList<bool> disconnections() const;
    QByteArrayList documents() const;
    int readingLines() const { return lines().count(reading); }

    std::unique_ptr<LogCapture> capture;
    std::unique_ptr<QThread> thread;
    std::unique_ptr<Window> window;
    std::unique_ptr<QSignalSpy> connectedSpy;
    std::unique_ptr<QSignalSpy> disconnectedSpy;
    std::unique_ptr<QSignalSpy> documentSpy;
    std::unique_ptr<QTcpServer> server;
    QTcpSocket *peer = nullptr;
};

void tst_SocketAdapter::init()
{
    capture = std::make_unique<LogCapture>();
    thread = std::make_unique<QThread>();
    window = std::make_unique<Window>();

    // Wired like the program: the link lives in its own thread and meets the window by signals.
    auto *adapter = new SocketAdapter;
    adapter->moveToThread(thread.get());
    connect(thread.get(), &QThread::finished, adapter, &QObject::deleteLater);
    connect(window.get(), &Window::connectToServer, adapter, &SocketAdapter::connectToServer);
    connect(window.get(), &Window::disconnectFromServer, adapter,
            &SocketAdapter::disconnectFromServer);
    connect(adapter, &SocketAdapter::connected, window.get(), &Window::connectedToServer);
    connect(adapter, &SocketAdapter::disconnected, window.get(), &Window::disconnectedFromServer);
    connect(adapter, &SocketAdapter::jsonDocUpdate, window.get(), &Window::processJsonDoc);

    connectedSpy = std::make_unique<QSignalSpy>(window.get(), &Window::connectedToServer);
    disconnectedSpy = std::make_unique<QSignalSpy>(window.get(), &Window::disconnectedFromServer);
    documentSpy = std::make_unique<QSignalSpy>(window.get(), &Window::processJsonDoc);
    thread->start();

    server = std::make_unique<QTcpServer>();
    QVERIFY2(server->listen(QHostAddress::LocalHost), qPrintable(server->errorString()));
    peer = nullptr;
}

void tst_SocketAdapter::cleanup()
{
    thread->quit();
    QVERIFY(thread->wait(10000));
    server.reset();
    documentSpy.reset();
    disconnectedSpy.reset();
    connectedSpy.reset();
    window.reset();
    thread.reset();
    capture.reset();
}

bool tst_SocketAdapter::openConnection()
{
    const int before = connectedSpy->count();
    emit window->connectToServer(host, server->serverPort());
    if (!connectedSpy->wait(5000) || connectedSpy->count() != before + 1)
        return false;
    if (!server->hasPendingConnections() && !server->waitForNewConnection(5000))
        return false;
    peer = server->nextPendingConnection();
    return peer != nullptr;
}

QStringList tst_SocketAdapter::lines() const
{
    QStringList result;
    for (const LogEntry &entry : capture->entries()) {
        if (entry.file != QLatin1String("link/socketadapter.cpp"))
            continue;
        result << (entry.type == QtCriticalMsg ? QStringLiteral("critical: ") + entry.text
                                               : entry.text);
    }
    return result;
}

QList<bool> tst_SocketAdapter::disconnections() const
{
    QList<bool> result;
    for (const QList<QVariant> &arguments : *disconnectedSpy)
        result << arguments.at(0).toBool();
    return result;
}

QByteArrayList tst_SocketAdapter::documents() const
{
    QByteArrayList result;
    for (const QList<QVariant> &arguments : *documentSpy)
        result << arguments.at(0).value<QJsonDocument>().toJson(QJsonDocument::Compact);
    return result;
}

void tst_SocketAdapter::framing_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QByteArrayList>("expectedDocuments");
    QTest::addColumn<QStringList>("expectedLines");

    QTest::newRow("one arrival") << QByteArrayList { "{\"a\":1}\x04" }
                                 << QByteArrayList { "{\"a\":1}" } << QStringList { reading };
    QTest::newRow("three arrivals")
        << QByteArrayList { "{\"rank", "ing\":[1,", "2]}\x04" }
        << QByteArrayList { "{\"ranking\":[1,2]}" } << QStringList { reading, reading, reading };
    QTest::newRow("two and a half documents")
        << QByteArrayList { "{\"a\":1}\x04[2]\x04{\"c\":", "3}\x04" }
        << QByteArrayList { "{\"a\":1}", "[2]", "{\"c\":3}" } << QStringList { reading, reading };
    QTest::newRow("line feeds") << QByteArrayList { "{\n\"a\":\n1\n}\n\x04" }
                                << QByteArrayList { "{\"a\":1}" } << QStringList { reading };
    QTest::newRow("carriage returns and line feeds")
        << QByteArrayList { "{\r\n\"a\": 1\r\n}\r\n\x04" } << QByteArrayList { "{\"a\":1}" }
        << QStringList { reading };
    QTest::newRow("two end bytes in a row")
        << QByteArrayList { "[1]\x04\x04" } << QByteArrayList { "[1]" }
        << QStringList { reading, QStringLiteral("Parsing error:  \"illegal value\"  offset:  0") };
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
    emit window->disconnectFromServer(false);
    QTRY_COMPARE(disconnectedSpy->count(), 2);

    QCOMPARE(documents(), expectedDocuments);
    const int port = server->serverPort();
    const QStringList expected = QStringList(connecting(port)) + expectedLines
        + QStringList { disconnectingFalse, disconnectingTrue };
    QCOMPARE(lines(), expected);
}

void tst_SocketAdapter::cutConnectionThenNewOne()
{
    QVERIFY(openConnection());
    peer->write("{\"cut\":[1,");
    QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
    QTRY_COMPARE(readingLines(), 1);
    peer->close();
    QTRY_COMPARE(disconnectedSpy->count(), 2);

    // The cut-off bytes must not spoil the first document of the next connection.
    QVERIFY(openConnection());
    peer->write("{\"b\":2}\x04");
    QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
    QVERIFY(documentSpy->wait(5000));
    QCOMPARE(documents(), QByteArrayList { "{\"b\":2}" });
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
    const QByteArray oversized(StreamFramer::maxDocumentSize + 1, ' ');
    peer->write(oversized);
    peer->write("\x04{\"ok\":true}\x04");
    QTRY_COMPARE_WITH_TIMEOUT(documentSpy->count(), 1, 30000);

    QCOMPARE(documents(), QByteArrayList { "{\"ok\":true}" });
    QStringList withoutReading = lines();
    withoutReading.removeAll(reading);
    QCOMPARE(withoutReading,
             (QStringList { connecting(server->serverPort()),
                            QStringLiteral("Document larger than  67108864 bytes, dropped") }));
    // The connection stays open.
    QCOMPARE(disconnectedSpy->count(), 0);
}

void tst_SocketAdapter::reportSequences_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QList<bool>>("expectedReports");
    QTest::addColumn<QStringList>("expectedLines");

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

    int port = server->serverPort();
    switch (scenario) {
    case Scenario::OperatorDisconnects:
        QVERIFY(openConnection());
        emit window->disconnectFromServer(false);
        break;
    case Scenario::SecondDisconnectRequest:
        QVERIFY(openConnection());
        emit window->disconnectFromServer(false);
        emit window->disconnectFromServer(false);
        break;
    case Scenario::ServerCloses:
        QVERIFY(openConnection());
        peer->close();
        break;
    case Scenario::RefusedPort:
        // Nobody listens there any more.
        server->close();
        emit window->connectToServer(host, port);
        break;
    }
    // A refusal is reported at once, well before the ten-second wait would end.
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy->count(), expectedReports.size(), 5000);
    QCOMPARE(disconnections(), expectedReports);
    QCOMPARE(connectedSpy->count(), scenario == Scenario::RefusedPort ? 0 : 1);
    expectedLines.replaceInStrings(connectingTemplate, connecting(port));
    QCOMPARE(lines(), expectedLines);
}

void tst_SocketAdapter::outOfRangePort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("plusServerPort");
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

    emit window->connectToServer(host, port);
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy->count(), 1, 5000);
    // Any further report of the attempt would arrive before the answer to this one.
    emit window->disconnectFromServer(false);
    QTRY_COMPARE(disconnectedSpy->count(), 2);

    QCOMPARE(disconnections(), (QList<bool> { true, false }));
    QCOMPARE(connectedSpy->count(), 0);
    QCOMPARE(lines(), (QStringList { connecting(port), cannotConnect, disconnectingFalse }));
    QVERIFY(!server->hasPendingConnections());
}

void tst_SocketAdapter::requestWhileConnected()
{
    QVERIFY(openConnection());
    const int port = server->serverPort();
    const QString ignored
        = QStringLiteral("Already connected, ignoring the request to connect to  \"127.0.0.1\" , "
                         "port  %1")
              .arg(port);
    emit window->connectToServer(host, port);
    QTRY_VERIFY(lines().contains(ignored));

    // The open connection still delivers its documents.
    peer->write("[1]\x04");
    QVERIFY2(peer->flush(), qPrintable(peer->errorString()));
    QVERIFY(documentSpy->wait(5000));
    emit window->disconnectFromServer(false);
    QTRY_COMPARE(disconnectedSpy->count(), 2);

    QCOMPARE(documents(), QByteArrayList { "[1]" });
    QCOMPARE(connectedSpy->count(), 1);
    QCOMPARE(disconnections(), (QList<bool> { true, false }));
    QCOMPARE(lines(),
             (QStringList { connecting(port), ignored, reading, disconnectingFalse,
                            disconnectingTrue }));
    QVERIFY(!server->hasPendingConnections());
}

void tst_SocketAdapter::attemptNobodyAnswers()
{
    // A listener whose backlog is full lets further handshakes go unanswered.
    Descriptors descriptors;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    descriptors.list.push_back(listener);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    QCOMPARE(::bind(listener, raw, length), 0);
    QCOMPARE(::listen(listener, 0), 0);
    QCOMPARE(::getsockname(listener, raw, &length), 0);
    const int port = ntohs(address.sin_port);

    bool full = false;
    for (int i = 0; i < 8 && !full; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(filler >= 0);
        descriptors.list.push_back(filler);
        ::connect(filler, raw, length);
        pollfd poll { filler, POLLOUT, 0 };
        full = ::poll(&poll, 1, 500) == 0;
    }
    QVERIFY2(full, "the listen backlog never filled up");

    emit window->connectToServer(host, port);
    QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy->count(), 1, 30000);
    emit window->disconnectFromServer(false);
    QTRY_COMPARE(disconnectedSpy->count(), 2);

    QCOMPARE(disconnections(), (QList<bool> { true, false }));
    QCOMPARE(connectedSpy->count(), 0);
    QCOMPARE(lines(), (QStringList { connecting(port), cannotConnect, disconnectingFalse }));
}

QTEST_MAIN(tst_SocketAdapter)
#include "tst_socketadapter.moc"
