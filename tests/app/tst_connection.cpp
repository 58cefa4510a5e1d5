// The main window's control of the scoring-server connection, against a real loopback server and
// the real link thread: announcements, connection, the operator's disconnection, a lost or refused
// connection and the loss panel.
#include "mainwindow.h"
#include "msgbox.h"
#include "unansweredport.h"
#include "windowtesting.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace windowtesting;

namespace {

// The three ways disconnections makes a connection end.
enum class Ending { OperatorDisconnects, ServerCloses, Refused };

// The button text given to MsgBox::popup in lossOverWebPanel, surrounding spaces included.
const QString okText = QStringLiteral("     OK     ");

// The text the loss panel is expected to show, which is compared against the watcher's texts().
QString lossText(const QString &host, int port)
{
    return QStringLiteral("La connexion au serveur %1:%2 a été interrompue.").arg(host).arg(port);
}

// The activity line for a disconnection. The tests expect it once for each report the link makes.
QString disconnectedLine(const QString &host, int port)
{
    return QStringLiteral("Déconnecté de %1:%2...").arg(host).arg(port);
}

} // namespace

// Declaring the metatypes lets these enums serve as QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(windowtesting::CloseBy)

class tst_Connection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectBeforeAnnouncement();
    void announcement_data();
    void announcement();
    void connectAfterAnnouncement();
    void announcementWhileConnected();
    void announcementBeforeReport_data();
    void announcementBeforeReport();
    void disconnections_data();
    void disconnections();
    void lossOverWebPanel();
    void connectionDuringLossPanel_data();
    void connectionDuringLossPanel();

private:
    // Announces the server, presses "Connecter" and takes the connection on the server's side.
    void connectWindow();
    void verifyDisconnectedState();
    // Counts the captured log messages with this text. Several tests wait until there are two of
    // them, which is the number of reports a single loss produces.
    int disconnectReports() const
    {
        return countOf(*log, QStringLiteral("Disconnected from server"));
    }
    QPushButton *button(const char *name) const { return widget<QPushButton>(window.get(), name); }
    QString statusText() const { return widget<QLabel>(window.get(), "labelKESTOV")->text(); }

    // cleanup resets the window before the capture, so messages the window writes while it is
    // being destroyed still have somewhere to go.
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<MainWindow> window;
    // The port the window's discovery thread bound, taken from its log in init; announcements are
    // sent to it.
    quint16 discovery = 0;
    // Listens again in every init and is closed in cleanup, so each test gets a fresh port from
    // the system.
    QTcpServer server;
    // The server's side of the window's connection; closing it makes the server drop the link.
    std::unique_ptr<QTcpSocket> peer;
};

// Each test empties the settings, so the test case runs only when a separate settings folder has
// been given.
void tst_Connection::initTestCase()
{
    // Every test empties the settings: never those of the operator's own account.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QSKIP("Run through ctest, which gives each test a settings folder of its own");
    prepareProcess();
}

void tst_Connection::init()
{
    // resetStores reports an error as text, and an empty text means success.
    const QString error = resetStores();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    log = std::make_unique<LogCapture>();
    window = std::make_unique<MainWindow>();
    window->show();
    discovery = discoveryPort(*log);
    // A port of 0 means no bound port was found in the log.
    QVERIFY2(discovery != 0, "The discovery thread bound no port");
    // Port 0 lets the system choose a free port.
    QVERIFY2(server.listen(QHostAddress::LocalHost, 0), qPrintable(server.errorString()));
}

void tst_Connection::cleanup()
{
    window.reset();
    peer.reset();
    server.close();
    log.reset();
}

void tst_Connection::connectWindow()
{
    const QString error = announce(discovery, QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The status reads "Détecté" once the window has handled the announcement.
    QTRY_COMPARE(statusText(), QStringLiteral("Détecté"));
    button("connectButton")->click();
    QTRY_VERIFY(server.hasPendingConnections());
    peer.reset(server.nextPendingConnection());
    // The disconnect button becomes enabled only after the window has handled the link's
    // connection report, so the helper returns with the window connected.
    QTRY_VERIFY(button("disconnectButton")->isEnabled());
}

void tst_Connection::verifyDisconnectedState()
{
    QVERIFY(button("connectButton")->isEnabled());
    QVERIFY(!button("disconnectButton")->isEnabled());
    QCOMPARE(statusText(), QStringLiteral("Non connecté"));
    QCOMPARE(pictureOf(window.get(), "labelKESTOVConnect"),
             resourceImage(QStringLiteral(":/fail.png")));
    // A panel left open also counts as not being back in the disconnected state.
    QVERIFY(openPanels(window.get()).isEmpty());
}

void tst_Connection::connectBeforeAnnouncement()
{
    // The spy records the arguments of each request, which are checked below.
    QSignalSpy requests(window.get(), &MainWindow::connectToServer);
    // Whatever answers on that port, the loss panel of a refusal is closed.
    PanelWatcher watcher(window.get(),
                         [this](const QString &) { return disconnectReports() >= 2; });

    button("connectButton")->click();

    QVERIFY(!button("connectButton")->isEnabled());
    QCOMPARE(activityLines(window.get()),
             QStringList { QStringLiteral("Connexion à 127.0.0.1:8093...") });
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0), (QVariantList { QStringLiteral("127.0.0.1"), 8093 }));

    // Port 8093 may be free (a refusal) or taken by something else (a connection).
    const QString connected = QStringLiteral("Connecté à 127.0.0.1:8093");
    const QString disconnected = disconnectedLine(QStringLiteral("127.0.0.1"), 8093);
    // Whichever way the attempt goes, one of these two lines shows up; the wait allows up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(activityLines(window.get()).contains(connected)
                                 || activityLines(window.get()).contains(disconnected),
                             20000);
    // When something accepted the connection, the operator disconnects it, so that both branches
    // end in the same state.
    if (activityLines(window.get()).contains(connected)) {
        button("disconnectButton")->click();
        QTRY_VERIFY(activityLines(window.get()).contains(disconnected));
    }
    QTRY_VERIFY(openPanels(window.get()).isEmpty() && disconnectReports() >= 2);
    verifyDisconnectedState();
}

void tst_Connection::announcement_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // Nothing has to listen on these ports, because the test checks only how the announcement is
    // handled and never connects.
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << 4711;
    // A host carrying a placeholder is shown as it came.
    QTest::newRow("placeholder in host") << QStringLiteral("a%1b") << 4712;
}

void tst_Connection::announcement()
{
    QFETCH(QString, host);
    QFETCH(int, port);

    const QString error = announce(discovery, host, port);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QTRY_COMPARE(statusText(), QStringLiteral("Détecté"));
    QCOMPARE(activityLines(window.get()),
             QStringList { QStringLiteral("Serveur KESTOV détecté à l'adresse: ") + host
                           + QLatin1Char(':') + QString::number(port) + QStringLiteral("...") });
    QVERIFY(button("connectButton")->isEnabled());
    QVERIFY(!button("disconnectButton")->isEnabled());
    QCOMPARE(pictureOf(window.get(), "labelKESTOVConnect"),
             resourceImage(QStringLiteral(":/fail.png")));
    // qDebug prints a QString in quotes, which is why the expected text wraps the host in them.
    QVERIFY2(log->texts().contains(QStringLiteral("KESTOV server address:  \"") + host
                                   + QLatin1Char('"')),
             qPrintable(log->texts().join(QLatin1Char('\n'))));
}

void tst_Connection::connectAfterAnnouncement()
{
    connectWindow();
    // A failing QVERIFY inside connectWindow returns only from that helper, so the test has to
    // stop here on its own.
    if (QTest::currentTestFailed())
        return;

    const QString address = QStringLiteral("127.0.0.1:") + QString::number(server.serverPort());
    QCOMPARE(activityLines(window.get()),
             (QStringList { QStringLiteral("Serveur KESTOV détecté à l'adresse: ") + address
                                + QStringLiteral("..."),
                            QStringLiteral("Connexion à ") + address + QStringLiteral("..."),
                            QStringLiteral("Connecté à ") + address }));
    QCOMPARE(statusText(), address);
    QCOMPARE(pictureOf(window.get(), "labelKESTOVConnect"),
             resourceImage(QStringLiteral(":/pass.png")));
    QVERIFY(!button("connectButton")->isEnabled());
    QVERIFY(button("disconnectButton")->isEnabled());
    // After a connection is reported, the host and the server's port are stored in the settings.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(settings.value(QStringLiteral("port")).toInt(), int(server.serverPort()));

    QStringList windowLines;
    for (const LogEntry &entry : log->entries()) {
        // Only the window's own debug messages are compared, since the worker threads log as well.
        if (entry.file.endsWith(QStringLiteral("mainwindow.cpp")) && entry.type == QtDebugMsg)
            windowLines << entry.text;
    }
    QCOMPARE(windowLines,
             (QStringList { QStringLiteral("KESTOV server address:  \"127.0.0.1\""),
                            QStringLiteral("Connect button pressed"),
                            QStringLiteral("Connected to server") }));
}

void tst_Connection::announcementWhileConnected()
{
    connectWindow();
    if (QTest::currentTestFailed())
        return;
    const int connectedPort = server.serverPort();
    // The port is moved by one and wraps at the top: 40000 becomes 40001, and 65535 becomes 1.
    const int otherPort = connectedPort == 65535 ? 1 : connectedPort + 1;

    const QString error = announce(discovery, QStringLiteral("127.0.0.1"), otherPort);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QTRY_COMPARE(statusText(), QStringLiteral("Détecté"));
    QCOMPARE(activityLines(window.get()).last(),
             QStringLiteral("Serveur KESTOV détecté à l'adresse: 127.0.0.1:%1...").arg(otherPort));
    QVERIFY(button("connectButton")->isEnabled());
    // Both buttons are enabled here: the window is still connected, and a new server has been
    // announced.
    QVERIFY(button("disconnectButton")->isEnabled());
    QCOMPARE(pictureOf(window.get(), "labelKESTOVConnect"),
             resourceImage(QStringLiteral(":/pass.png")));
    // Only a connection report writes the address.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("port")).toInt(), connectedPort);
}

void tst_Connection::announcementBeforeReport_data()
{
    QTest::addColumn<QString>("host");

    QTest::newRow("loopback") << QStringLiteral("127.0.0.1");
    // Any datagram can carry it; the status text shows it as written.
    QTest::newRow("markup in the host")
        << QStringLiteral("<h1 style='color:red'>Mot de passe expiré : tapez-le sur "
                          "http://evil.example</h1>");
}

void tst_Connection::announcementBeforeReport()
{
    QFETCH(QString, host);

    const QString error = announce(discovery, QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(statusText(), QStringLiteral("Détecté"));
    const int newPort = server.serverPort() == 65535 ? 1 : server.serverPort() + 1;

    button("connectButton")->click();
    // Run at once, so that it comes before the link's report, which waits in the event queue.
    QVERIFY(QMetaObject::invokeMethod(
        window.get(), "processServerAddressChanged", Qt::DirectConnection,
        Q_ARG(QString, host), Q_ARG(int, newPort)));

    const QString address = host + QLatin1Char(':') + QString::number(newPort);
    QTRY_COMPARE(activityLines(window.get()).last(), QStringLiteral("Connecté à ") + address);
    // The link itself did connect to this test server, even though the window reports a different
    // address.
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
    QCOMPARE(statusText(), address);
    const auto *status = widget<QLabel>(window.get(), "labelKESTOV");
    // With plain text, any markup in the host is shown as written instead of being rendered.
    QCOMPARE(status->textFormat(), Qt::PlainText);
    // Drawn as written: no bigger than the same text on one plain line.
    QLabel plain;
    plain.setFont(status->font());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(address);
    // A label that renders markup, for instance a heading, would differ in size from this plain
    // label.
    QCOMPARE(status->sizeHint(), plain.sizeHint());
    QSettings settings;
    // The port that is stored is the one from the last announcement, not the port the link
    // actually used.
    QCOMPARE(settings.value(QStringLiteral("port")).toInt(), newPort);
}

void tst_Connection::disconnections_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<CloseBy>("closeBy");

    QTest::newRow("operator presses Déconnecter") << Ending::OperatorDisconnects << CloseBy::Ok;
    QTest::newRow("server closes") << Ending::ServerCloses << CloseBy::Ok;
    QTest::newRow("server closes, panel closed by Escape")
        << Ending::ServerCloses << CloseBy::Escape;
    QTest::newRow("connection refused") << Ending::Refused << CloseBy::Ok;
}

void tst_Connection::disconnections()
{
    QFETCH(Ending, ending);
    QFETCH(CloseBy, closeBy);

    // The port is read before the server closes, so that the refusal case can announce a port
    // where nothing listens.
    int port = server.serverPort();
    if (ending == Ending::Refused) {
        // A port that was just in use and is no more: nothing listens there.
        server.close();
        const QString error = announce(discovery, QStringLiteral("127.0.0.1"), port);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_COMPARE(statusText(), QStringLiteral("Détecté"));
    } else {
        connectWindow();
        if (QTest::currentTestFailed())
            return;
    }
    // Only the activity lines added after this point are compared below.
    const int linesBefore = activityLines(window.get()).size();
    // Both reports of the link reach the window while the panel of the first one is open.
    PanelWatcher watcher(
        window.get(), [this](const QString &) { return disconnectReports() >= 2; }, closeBy);

    switch (ending) {
    case Ending::OperatorDisconnects:
        button("disconnectButton")->click();
        break;
    case Ending::ServerCloses:
        peer->close();
        break;
    case Ending::Refused:
        button("connectButton")->click();
        break;
    }

    // The wait ends once both reports are in, a panel has been seen and no panel remains open.
    QTRY_VERIFY_WITH_TIMEOUT(disconnectReports() >= 2 && !watcher.opened.isEmpty()
                                 && openPanels(window.get()).isEmpty(),
                             20000);
    // Exactly one loss panel opened, even though two reports arrived.
    QCOMPARE(watcher.texts(), QStringList { lossText(QStringLiteral("127.0.0.1"), port) });
    QStringList expected;
    if (ending == Ending::Refused)
        expected << QStringLiteral("Connexion à 127.0.0.1:%1...").arg(port);
    // The same line appears twice, once for each disconnect report.
    expected << disconnectedLine(QStringLiteral("127.0.0.1"), port)
             << disconnectedLine(QStringLiteral("127.0.0.1"), port);
    QCOMPARE(activityLines(window.get()).mid(linesBefore), expected);
    verifyDisconnectedState();
}

void tst_Connection::lossOverWebPanel()
{
    connectWindow();
    if (QTest::currentTestFailed())
        return;
    const int port = server.serverPort();
    const QString webText = QStringLiteral("Impossible de sortir sur internet.");
    const QString loss = lossText(QStringLiteral("127.0.0.1"), port);

    // The connection is lost while the web-site panel is open; that panel is closed last.
    PanelWatcher *watching = nullptr;
    PanelWatcher watcher(
        window.get(),
        [&](const QString &text) {
            // The web panel stays open until the loss panel has been seen; the loss panel, like
            // the others, waits for two reports.
            return text == webText ? watching->texts().contains(loss) : disconnectReports() >= 2;
        },
        CloseBy::Ok,
        [&](const QString &text) {
            // Closing the server's side as soon as the web panel opens makes the loss happen while
            // that panel is still open.
            if (text == webText)
                peer->close();
        });
    watching = &watcher;
    bool webPanelDone = false;
    // The popup runs from the event loop, which lets this test's QTRY wait keep polling;
    // webPanelDone becomes true only once popup returns.
    QTimer::singleShot(0, window.get(), [&] {
        MsgBox::popup(MsgBox::Critical, webText, QString(), okText, -1);
        webPanelDone = true;
    });

    QTRY_VERIFY_WITH_TIMEOUT(webPanelDone && openPanels(window.get()).isEmpty(), 20000);
    QCOMPARE(watcher.texts(), (QStringList { webText, loss }));
    // The loss panel opened above the web-site panel, which was still open.
    QCOMPARE(watcher.opened.at(1).below, QStringList { webText });
    // The first three lines are the ones connectWindow produced: the announcement, the attempt and
    // the connection.
    QCOMPARE(activityLines(window.get()).mid(3),
             (QStringList { disconnectedLine(QStringLiteral("127.0.0.1"), port),
                            disconnectedLine(QStringLiteral("127.0.0.1"), port) }));
    verifyDisconnectedState();
}

void tst_Connection::connectionDuringLossPanel_data()
{
    QTest::addColumn<bool>("lostInside");

    QTest::newRow("connection stays open") << false;
    QTest::newRow("connection lost inside the panel too") << true;
}

void tst_Connection::connectionDuringLossPanel()
{
    QFETCH(bool, lostInside);

    // Server A does not answer; while the attempt waits, server B is announced and asked for. A's
    // loss panel opens, and the link connects to B while it is open.
    const UnansweredPort unanswered;
    QVERIFY2(unanswered.error().isEmpty(), qPrintable(unanswered.error()));
    QString error = announce(discovery, QStringLiteral("127.0.0.1"), unanswered.port());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(statusText(), QStringLiteral("Détecté"));
    button("connectButton")->click();
    const int port = server.serverPort();
    error = announce(discovery, QStringLiteral("127.0.0.1"), port);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The connect button becomes enabled again once the second server is announced, even while the
    // first attempt is still waiting.
    QTRY_VERIFY(button("connectButton")->isEnabled());
    button("connectButton")->click();

    const QString connected = QStringLiteral("Connecté à 127.0.0.1:%1").arg(port);
    bool connectedInside = false;
    PanelWatcher watcher(window.get(), [&](const QString &) {
        // connectedInside keeps the value from the last time the condition ran, and that run
        // happens while the panel is still open.
        connectedInside = activityLines(window.get()).contains(connected);
        if (!connectedInside)
            return false;
        if (!lostInside)
            return true;
        // The server's side is taken and closed only once, on the first run after the connection
        // is pending; this makes the loss happen inside the panel.
        if (!peer && server.hasPendingConnections()) {
            peer.reset(server.nextPendingConnection());
            peer->close();
        }
        // The attempt's one report, then the two of the loss.
        return disconnectReports() >= 3;
    });

    // This allows up to 30 s, since the first attempt has to give up before its loss panel opens.
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.opened.isEmpty() && openPanels(window.get()).isEmpty(),
                             30000);
    QCOMPARE(watcher.texts(), QStringList { lossText(QStringLiteral("127.0.0.1"), port) });
    QVERIFY2(connectedInside, "The connection was not reported while the panel was open");
    // After a loss inside the panel, the window ends up disconnected; otherwise it stays connected
    // to the second server.
    if (lostInside) {
        QCOMPARE(activityLines(window.get()).last(),
                 disconnectedLine(QStringLiteral("127.0.0.1"), port));
        verifyDisconnectedState();
        return;
    }
    QVERIFY(!button("connectButton")->isEnabled());
    QVERIFY(button("disconnectButton")->isEnabled());
    QCOMPARE(statusText(), QStringLiteral("127.0.0.1:%1").arg(port));
    QCOMPARE(pictureOf(window.get(), "labelKESTOVConnect"),
             resourceImage(QStringLiteral(":/pass.png")));
    QCOMPARE(activityLines(window.get()).last(), connected);
}

QTEST_MAIN(tst_Connection)

#include "tst_connection.moc"
