// The main window as a whole: its state at start, its activity log, the password box, and the
// end of its worker threads.
#include "mainwindow.h"
#include "unansweredport.h"
#include "windowtesting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace windowtesting;

// init gives each test a new window and log capture, and cleanup tears them down. The window goes
// first, so the capture still records messages sent while the window is taken down.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void print_data();
    void print();
    void passwordShowChecked();
    void destroyingEndsThreads();
    void closingDuringAttemptFreesDiscoveryPort();

private:
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<MainWindow> window;
};

void tst_MainWindow::initTestCase()
{
    // Every test empties the settings: never those of the operator's own account.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QSKIP("Run through ctest, which gives each test a settings folder of its own");
    prepareProcess();
}

void tst_MainWindow::init()
{
    // resetStores returns an error text that is empty on success. The window is built only after
    // the stores are emptied, so it starts from default settings.
    const QString error = resetStores();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    log = std::make_unique<LogCapture>();
    window = std::make_unique<MainWindow>();
    window->show();
}

void tst_MainWindow::cleanup()
{
    window.reset();
    log.reset();
}

void tst_MainWindow::startState()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("KESTOV Cloud 1.5"));
    QVERIFY(widget<QWidget>(window.get(), "postAddressWidget")->isHidden());
    QVERIFY(widget<QPushButton>(window.get(), "connectButton")->isEnabled());
    QVERIFY(!widget<QPushButton>(window.get(), "disconnectButton")->isEnabled());
    QCOMPARE(widget<QLabel>(window.get(), "labelKESTOV")->text(), QStringLiteral("Non détecté"));
    const QImage fail = resourceImage(QStringLiteral(":/fail.png"));
    QVERIFY(!fail.isNull());
    // Neither link is up at start, so both link labels show the failure image from the resources.
    QCOMPARE(pictureOf(window.get(), "labelKESTOVConnect"), fail);
    QCOMPARE(pictureOf(window.get(), "LabelInternetConnect"), fail);
    QCOMPARE(widget<QPlainTextEdit>(window.get(), "plainTextEdit")->toPlainText(), QString());
    // The address row stays hidden also once the window is on screen.
    QVERIFY(!widget<QWidget>(window.get(), "postAddressWidget")->isVisible());
}

void tst_MainWindow::print_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one line") << QStringLiteral("Connexion à 127.0.0.1:8093...")
                              << QStringList { QStringLiteral("Connexion à 127.0.0.1:8093...") };
    QTest::newRow("line break") << QStringLiteral("première\nseconde")
                                << QStringList { QStringLiteral("première"),
                                                 QStringLiteral("seconde") };
    QTest::newRow("empty line between")
        << QStringLiteral("a\n\nb")
        << QStringList { QStringLiteral("a"), QString(), QStringLiteral("b") };
    QTest::newRow("empty text") << QString() << QStringList { QString() };
}

void tst_MainWindow::print()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    // The times read before and after the two prints bound the stamps the pane may show.
    const QTime before = QTime::currentTime();
    window->print(text);
    window->print(QStringLiteral("fin"));
    const QTime after = QTime::currentTime();

    const QStringList pane
        = widget<QPlainTextEdit>(window.get(), "plainTextEdit")->toPlainText().split('\n');
    // Each text adds its own lines and 'fin' adds one more. For example, 'a\n\nb' gives three
    // lines plus one, four in all, and empty text gives one empty line plus 'fin'.
    QCOMPARE(pane.size(), lines.size() + 1);
    // Only the first line of a text carries the time, and each text starts a new last line.
    for (int i : { 0, int(lines.size()) }) {
        // A stamp takes the first 13 characters: 12 for hh:mm:ss.zzz and one trailing blank.
        const QString prefix = pane.at(i).left(13);
        const QTime stamp = QTime::fromString(prefix.trimmed(), QStringLiteral("hh:mm:ss.zzz"));
        QVERIFY2(stamp.isValid() && prefix.endsWith(QLatin1Char(' ')), qPrintable(pane.at(i)));
        if (before <= after) // not across midnight
            QVERIFY2(stamp >= before && stamp <= after, qPrintable(pane.at(i)));
    }
    QCOMPARE(pane.at(0).mid(13), lines.at(0));
    // The later lines of a multi-line text appear bare, with no stamp. For a one-line text this
    // compares two empty lists.
    QCOMPARE(pane.mid(1, lines.size() - 1), lines.mid(1));
    QCOMPARE(pane.last().mid(13), QStringLiteral("fin"));
}

void tst_MainWindow::passwordShowChecked()
{
    auto *box = widget<QCheckBox>(window.get(), "showPasswordBox");
    auto *password = widget<QLineEdit>(window.get(), "passwordEdit");
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    box->click();
    QVERIFY(box->isChecked());
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    box->click();
    QVERIFY(!box->isChecked());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void tst_MainWindow::destroyingEndsThreads()
{
    QTcpServer server;
    QVERIFY2(server.listen(QHostAddress::LocalHost, 0), qPrintable(server.errorString()));
    // A result of zero is taken to mean that no discovery port was bound.
    const quint16 discovery = discoveryPort(*log);
    QVERIFY2(discovery != 0, "The discovery thread bound no port");
    // Announces the local server's address and port on the discovery port, so the window marks it
    // as detected and can connect to it. An empty error text means it was sent.
    QString error = announce(discovery, QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(widget<QLabel>(window.get(), "labelKESTOV")->text(), QStringLiteral("Détecté"));
    widget<QPushButton>(window.get(), "connectButton")->click();
    QTRY_VERIFY(server.hasPendingConnections());
    // Taking the pending socket keeps the server end of the link, so its closing can be watched
    // after the window is gone.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QTRY_VERIFY(widget<QPushButton>(window.get(), "disconnectButton")->isEnabled());

    // Destroying the window must stop its worker threads. A QThread still running when destroyed
    // makes Qt log 'QThread: Destroyed while thread is still running', and the loop below looks
    // for that text.
    window.reset();

    for (const LogEntry &entry : log->entries())
        QVERIFY2(!entry.text.contains(QStringLiteral("QThread: Destroyed")),
                 qPrintable(entry.text));
    // The connection ends with its thread, and nothing was sent on it.
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(peer->readAll(), QByteArray());
    // The discovery socket is gone with its thread: its port can be bound again.
    QUdpSocket again;
    QVERIFY2(again.bind(QHostAddress::Any, discovery), qPrintable(again.errorString()));
}

void tst_MainWindow::closingDuringAttemptFreesDiscoveryPort()
{
    const UnansweredPort unanswered;
    QVERIFY2(unanswered.error().isEmpty(), qPrintable(unanswered.error()));
    const quint16 discovery = discoveryPort(*log);
    QVERIFY2(discovery != 0, "The discovery thread bound no port");
    const QString error = announce(discovery, QStringLiteral("127.0.0.1"), unanswered.port());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(widget<QLabel>(window.get(), "labelKESTOV")->text(), QStringLiteral("Détecté"));
    widget<QPushButton>(window.get(), "connectButton")->click();
    // The link thread now sits in the attempt's ten-second wait.
    QTRY_VERIFY(log->texts().contains(
        QStringLiteral("Connecting to  \"127.0.0.1\" , port  %1").arg(unanswered.port())));

    // Another copy of the program started at once: it binds the port as the listener does, with
    // no share option, while this window is still being taken down.
    QElapsedTimer sinceClose;
    sinceClose.start();
    // Holds -1 until the probe binds, then the milliseconds since the close began.
    std::atomic<qint64> boundAfter { -1 };
    std::atomic<bool> stop { false };
    std::thread probe([&] {
        // At most 1000 tries, 20 ms apart, which is about 20 seconds, or fewer if stop is set
        // after the wait below.
        for (int i = 0; i < 1000 && !stop; ++i) {
            // Each try uses a new socket with no options set, so the bind succeeds only once
            // nothing else holds the port.
            const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(discovery);
            const bool bound
                = ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(descriptor);
            if (bound) {
                boundAfter = sinceClose.elapsed();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The close and the destruction run while the link thread is still in its wait. destroyedAfter
    // records how long this teardown blocked.
    window->close();
    window.reset();
    const qint64 destroyedAfter = sinceClose.elapsed();
    (void)QTest::qWaitFor([&] { return boundAfter >= 0; }, 5000);
    // Stops the probe if it is still looping, so that join returns promptly.
    stop = true;
    probe.join();

    qDebug("Port %d free %lld ms after the close; the window was gone after %lld ms", discovery,
           static_cast<long long>(boundAfter.load()), static_cast<long long>(destroyedAfter));
    QVERIFY2(boundAfter >= 0, "the discovery port was never free");
    // The port must be free within 3 seconds of the close, well inside the attempt's ten-second
    // wait, so teardown can't hold the port until that wait ends.
    QVERIFY2(boundAfter < 3000, qPrintable(QString::number(boundAfter)));
}

QTEST_MAIN(tst_MainWindow)

#include "tst_mainwindow.moc"
