// The main window as a whole: its state at start, its activity log, the password box, and the
// end of its worker threads.
#include "mainwindow.h"
#include "windowtesting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace windowtesting;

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

    const QTime before = QTime::currentTime();
    window->print(text);
    window->print(QStringLiteral("fin"));
    const QTime after = QTime::currentTime();

    const QStringList pane
        = widget<QPlainTextEdit>(window.get(), "plainTextEdit")->toPlainText().split('\n');
    QCOMPARE(pane.size(), lines.size() + 1);
    // Only the first line of a text carries the time, and each text starts a new last line.
    for (int i : { 0, int(lines.size()) }) {
        const QString prefix = pane.at(i).left(13);
        const QTime stamp = QTime::fromString(prefix.trimmed(), QStringLiteral("hh:mm:ss.zzz"));
        QVERIFY2(stamp.isValid() && prefix.endsWith(QLatin1Char(' ')), qPrintable(pane.at(i)));
        if (before <= after) // not across midnight
            QVERIFY2(stamp >= before && stamp <= after, qPrintable(pane.at(i)));
    }
    QCOMPARE(pane.at(0).mid(13), lines.at(0));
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
    const quint16 discovery = discoveryPort(*log);
    QVERIFY2(discovery != 0, "The discovery thread bound no port");
    QString error = announce(discovery, QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(widget<QLabel>(window.get(), "labelKESTOV")->text(), QStringLiteral("Détecté"));
    widget<QPushButton>(window.get(), "connectButton")->click();
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QTRY_VERIFY(widget<QPushButton>(window.get(), "disconnectButton")->isEnabled());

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

QTEST_MAIN(tst_MainWindow)

#include "tst_mainwindow.moc"
