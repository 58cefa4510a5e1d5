// The link with the scoring server on another host of the network rather than on the loopback:
// a proxy named in the environment, and a server that vanishes without closing the connection.
// Runs inside scripts/with-netns.sh, in a network namespace of its own where 192.0.2.1 and
// 192.0.2.2 are addresses of the network and a firewall rule drops the server's packets.
#include "keepalive.h"
#include "linkthreads.h"
#include "logcapture.h"
#include "proxytrap.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

#include <sys/socket.h>

namespace {

const QString serverHost = QStringLiteral("192.0.2.2");
const QHostAddress listenerAddress(QStringLiteral("192.0.2.1"));

enum class Link { Stream, Discovery };
enum class Vanish { NoAnswer, ConnectionForgotten, SilentButAlive };

// Only ever inside the namespace that with-netns.sh made: the rules would otherwise reach this
// computer's own firewall.
QString firewall(const QString &ruleset)
{
    QProcess nft;
    nft.start(QStringLiteral("nft"), { QStringLiteral("-f"), QStringLiteral("-") });
    if (!nft.waitForStarted(5000))
        return QStringLiteral("nft did not start: ") + nft.errorString();
    nft.write(ruleset.toUtf8());
    nft.closeWriteChannel();
    if (!nft.waitForFinished(10000) || nft.exitStatus() != QProcess::NormalExit
        || nft.exitCode() != 0)
        return QStringLiteral("nft failed: ") + QString::fromLocal8Bit(nft.readAllStandardError());
    return QString();
}

// Every packet to or from the server's port is lost on its way in, as when the server's
// computer is switched off or its cable pulled.
QString dropServerPackets(int port)
{
    return firewall(QStringLiteral("table inet kestov_test {\n"
                                   "  chain input {\n"
                                   "    type filter hook input priority 0; policy accept;\n"
                                   "    tcp sport %1 drop\n"
                                   "    tcp dport %1 drop\n"
                                   "  }\n"
                                   "}\n")
                        .arg(port));
}

QString passServerPackets()
{
    return firewall(QStringLiteral("delete table inet kestov_test\n"));
}

} // namespace

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Vanish)

class tst_RemoteServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void proxyInEnvironment_data();
    void proxyInEnvironment();
    void vanishedServer_data();
    void vanishedServer();

private:
    // Connects the link to the server on 192.0.2.2 and takes the connection on the server's side.
    void connectLink();

    std::unique_ptr<LogCapture> capture;
    std::unique_ptr<LinkThread> link;
    std::unique_ptr<QTcpServer> server;
    QTcpSocket *peer = nullptr;
};

void tst_RemoteServer::init()
{
    // Where the machine refuses a namespace, the rows say so and skip; in CI they must run.
    const QByteArray network = qgetenv("KESTOV_NETNS");
    if (network != "1") {
        const QByteArray why = network.isEmpty()
            ? QByteArray("not inside scripts/with-netns.sh (run through ctest)")
            : network;
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
    capture = std::make_unique<LogCapture>();
    link = std::make_unique<LinkThread>();
    server = std::make_unique<QTcpServer>();
    // The proxy that a row names must not apply to the test's own sockets.
    server->setProxy(QNetworkProxy::NoProxy);
    QVERIFY2(server->listen(QHostAddress(serverHost)), qPrintable(server->errorString()));
    peer = nullptr;
}

void tst_RemoteServer::cleanup()
{
    if (link)
        QVERIFY(link->stop());
    link.reset();
    server.reset();
    capture.reset();
    if (qgetenv("KESTOV_NETNS") == "1")
        passServerPackets(); // nothing to delete when the row set no rule
}

void tst_RemoteServer::connectLink()
{
    emit link->window.connectToServer(serverHost, server->serverPort());
    QVERIFY2(link->connected.wait(5000) || link->connected.count() == 1,
             qPrintable(capture->texts().join(QLatin1Char('\n'))));
    QVERIFY(server->hasPendingConnections() || server->waitForNewConnection(5000));
    peer = server->nextPendingConnection();
    QVERIFY(peer);
}

void tst_RemoteServer::proxyInEnvironment_data()
{
    QTest::addColumn<Link>("which");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("scheme");

    QTest::newRow("stream, http_proxy")
        << Link::Stream << QByteArray("http_proxy") << QByteArray("http");
    QTest::newRow("stream, SOCKS all_proxy")
        << Link::Stream << QByteArray("all_proxy") << QByteArray("socks5");
    QTest::newRow("discovery, SOCKS all_proxy")
        << Link::Discovery << QByteArray("all_proxy") << QByteArray("socks5");
}

void tst_RemoteServer::proxyInEnvironment()
{
    QFETCH(Link, which);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, scheme);

    ProxyTrap proxy;
    QVERIFY2(proxy.listen(), qPrintable(proxy.errorString()));
    const ScopedVariable setting(variable.constData(), proxy.address(scheme.constData()));

    if (which == Link::Stream) {
        connectLink();
        if (QTest::currentTestFailed())
            return;
        peer->write("{\"dataType\":\"ranking\"}\x04");
        QVERIFY(link->received.wait(5000));
        QCOMPARE(link->documents(), QByteArrayList { "{\"dataType\":\"ranking\"}" });
    } else {
        ListenerThread listener;
        QTRY_VERIFY2(capture->texts().contains(QStringLiteral("UDP listener started")),
                     qPrintable(capture->texts().join(QLatin1Char('\n'))));
        QUdpSocket sender;
        sender.setProxy(QNetworkProxy::NoProxy);
        const QByteArray datagram = "KESTOV,1.5,srv," + serverHost.toUtf8() + ",x,8093";
        QVERIFY2(sender.writeDatagram(datagram, listenerAddress, 5433) == datagram.size(),
                 qPrintable(sender.errorString()));
        QTRY_COMPARE(listener.reports, QStringList { QStringLiteral("[192.0.2.2]:8093") });
    }
    QCOMPARE(proxy.requests(), QList<QByteArray>());
}

void tst_RemoteServer::vanishedServer_data()
{
    QTest::addColumn<Vanish>("how");

    QTest::newRow("no answer any more") << Vanish::NoAnswer;
    // The server's computer restarted: it answers again, but knows the connection no more.
    QTest::newRow("connection forgotten") << Vanish::ConnectionForgotten;
    // Between two rounds of a competition, silence is normal.
    QTest::newRow("silent but alive") << Vanish::SilentButAlive;
}

void tst_RemoteServer::vanishedServer()
{
    QFETCH(Vanish, how);

    connectLink();
    if (QTest::currentTestFailed())
        return;
    // The last packet from the server; the probes' timers count from here.
    QElapsedTimer silence;
    silence.start();
    const int port = server->serverPort();

    if (how == Vanish::SilentButAlive) {
        QVERIFY(!link->disconnected.wait((keepalive::budgetSeconds + 5) * 1000));
        peer->write("[1]\x04");
        QVERIFY(link->received.wait(5000));
        QCOMPARE(link->documents(), QByteArrayList { "[1]" });
        QCOMPARE(link->disconnected.count(), 0);
        // Keep-alive probes carry no data.
        QCOMPARE(peer->readAll(), QByteArray());
        return;
    }

    QString error = dropServerPackets(port);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (how == Vanish::ConnectionForgotten) {
        // A reset that does not arrive, as when the computer went down; then it is back.
        const linger now { 1, 0 };
        QCOMPARE(
            ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now),
            0);
        peer->abort();
        error = passServerPackets();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Not QTRY_COMPARE, which waits twice as long again once it has failed.
    QVERIFY2(QTest::qWaitFor([this] { return link->disconnected.count() >= 2; }, 60000),
             "no loss reported within 60 s");
    qDebug("The loss was reported %.1f s after the server's last packet",
           silence.elapsed() / 1000.0);
    QCOMPARE(link->disconnections(), (QList<bool> { true, true }));
    const QStringList lines = capture->texts();
    QVERIFY2(lines.contains(QStringLiteral("Handling socket error")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.contains(QStringLiteral("Disconnecting from server with error= true")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_RemoteServer)
#include "tst_remoteserver.moc"
