// A results site that stalls, fails or falls behind: every post ends, a stalled post is reported
// as unreachable even when its header had come, open panels never stop the posting, and what
// waits for the site stays within its bound.
#include "logcapture.h"
#include "relayfixture.h"
#include "scriptedsite.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>
#include <QtTest>

#include <climits>
#include <memory>

using namespace relay;

namespace {

const QString sentLine = QStringLiteral("Envoi des données sur internet...");
const QString okLine = QStringLiteral("Réponse du site web KESTOV: OK");
const QString offlineLine
    = QStringLiteral("Les données n'ont pas été postées. Impossible de sortir sur internet.");
const QString offlinePanel = QStringLiteral(
    "Impossible de sortir sur internet. Vérifiez que cet ordinateur est connecté à internet.");
const QString droppedLine = QStringLiteral(
    "Des données en attente n'ont pas été postées : le site web KESTOV ne répond pas.");

// Short, so that every stall of the table ends in a second, yet long enough that no answered post
// is given up on a loaded machine.
constexpr int idleMs = 1000;

QJsonDocument document(int seq, int padding = 0)
{
    QJsonObject object{{QStringLiteral("dataType"), QStringLiteral("ranking")},
                       {QStringLiteral("seq"), seq}};
    if (padding > 0)
        object.insert(QStringLiteral("pad"), QString(padding, QLatin1Char('a')));
    return QJsonDocument(object);
}

// The "seq" of each document the site received, in the order the site received them.
QList<int> receivedSeqs(const ScriptedSite &site)
{
    QList<int> seqs;
    for (const ScriptedSite::Request &request : site.requests()) {
        const QByteArray data = request.body.mid(request.body.indexOf("&data=") + 6);
        QByteArray json = data;
        json.replace('+', ' ');
        seqs << QJsonDocument::fromJson(QByteArray::fromPercentEncoding(json))
                    .object()
                    .value(QStringLiteral("seq"))
                    .toInt(-1);
    }
    return seqs;
}

// Empty when the site received each document of `sent` once, in the order sent but for what
// the posts on parallel connections may swap: never by as many places as are on the wire.
QString orderFault(const QList<int> &received, const QList<int> &sent)
{
    bool inOrder = received.size() == sent.size();
    for (int place = 0; inOrder && place < received.size(); ++place) {
        const int sentPlace = sent.indexOf(received.at(place));
        inOrder = sentPlace >= 0 && received.count(received.at(place)) == 1
            && qAbs(sentPlace - place) < PostQueue::maxOnWire;
    }
    if (inOrder)
        return QString();
    QStringList seqs;
    for (int seq : received)
        seqs << QString::number(seq);
    return QStringLiteral("the site received ") + seqs.join(QLatin1Char(' '));
}

QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i < to; ++i)
        list << i;
    return list;
}

// The toolkit warns when something reads a reply that has been closed.
int readsOfClosedReplies(const LogCapture &log)
{
    int reads = 0;
    for (const LogEntry &entry : log.entries())
        reads += entry.text.contains(QLatin1String("device not open")) ? 1 : 0;
    return reads;
}

} // namespace

Q_DECLARE_METATYPE(ScriptedSite::Answer)

class tst_RelayStall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stall_data();
    void stall();
    void waitingListOverflows();
    void failuresWhileDocumentsKeepComing_data();
    void failuresWhileDocumentsKeepComing();

private:
    void openWindow();

    std::unique_ptr<ScriptedSite> site;
    std::unique_ptr<Window> w;
};

void tst_RelayStall::initTestCase()
{
    RELAY_SKIP_OUTSIDE_SESSION();
    setApplicationNames();
}

void tst_RelayStall::init()
{
    clearStoredState();
    site.reset(new ScriptedSite);
    const QString error = site->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_RelayStall::cleanup()
{
    w.reset();
    site.reset();
}

void tst_RelayStall::openWindow()
{
    storeEntries(site->baseAddress(), QStringLiteral("demo"), QStringLiteral("demo"));
    w.reset(new Window);
    w->window.setTransferTimeout(idleMs);
}

void tst_RelayStall::stall_data()
{
    QTest::addColumn<ScriptedSite::Answer>("answer");
    // How many of the first requests get that answer; the later ones get 200 OK.
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("documents");
    // Whether the failure panels stay open until every document has been answered.
    QTest::addColumn<bool>("holdPanels");

    using A = ScriptedSite::Answer;
    QTest::newRow("silent site") << A::Silent << 1 << 1 << false;
    QTest::newRow("header and part of the body, then silence")
        << A::HeaderThenSilence << 1 << 1 << false;
    QTest::newRow("silent, then answering") << A::Silent << 1 << 3 << false;
    QTest::newRow("seven stalled posts, panels held open") << A::Silent << 7 << 12 << true;
    QTest::newRow("seven cut answers, panels held open")
        << A::HeaderThenSilence << 7 << 12 << true;
    QTest::newRow("site closes every connection") << A::Close << INT_MAX << 3 << false;
}

void tst_RelayStall::stall()
{
    QFETCH(ScriptedSite::Answer, answer);
    QFETCH(int, failing);
    QFETCH(int, documents);
    QFETCH(bool, holdPanels);

    site->script = [answer, failing](int request) {
        return request < failing ? answer : ScriptedSite::Answer::Ok;
    };
    openWindow();
    const int failed = qMin(failing, documents);
    const int answered = documents - failed;
    int mostOpen = 0;
    QElapsedTimer clock;
    clock.start();
    // Every panel stays until all have opened and the rest are answered; the bound keeps a
    // fault from holding them, and the test, forever.
    bool released = !holdPanels;
    w->panels.hold = [&] {
        const int open = w->panels.openPanels().size();
        mostOpen = qMax(mostOpen, open);
        released = released || clock.elapsed() > 20000
            || (open == failed && w->logLines().count(okLine) == answered);
        return !released;
    };

    LogCapture log;
    for (int i = 0; i < documents; ++i)
        w->postDocument(document(i));

    QTRY_COMPARE_WITH_TIMEOUT(w->logLines().count(offlineLine), failed, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(w->logLines().count(okLine), answered, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(w->panels.openPanels().isEmpty(), 5000);

    if (answer != ScriptedSite::Answer::Close) {
        const QString fault = orderFault(receivedSeqs(*site), range(0, documents));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    if (holdPanels)
        QCOMPARE(mostOpen, failed);
    QCOMPARE(w->logLines().count(sentLine), documents);
    QCOMPARE(w->logLines().count(), documents + failed + 2 * answered);
    QCOMPARE(w->panels.texts(), QVector<QString>(failed, offlinePanel).toList());
    const QStringList messages = windowMessages(log);
    QCOMPARE(messages.count(QStringLiteral("Return code:  0")), failed);
    QCOMPARE(messages.count(QStringLiteral("Return code:  200")), answered);
    QCOMPARE(readsOfClosedReplies(log), 0);
    // A given-up post ends last, so its picture stays.
    QCOMPARE(imageOf(w->internetIcon()), failImage());
}

void tst_RelayStall::waitingListOverflows()
{
    constexpr int onWire = PostQueue::maxOnWire;
    // A smaller bound than the program's, so that a few documents fill it.
    constexpr int padding = 256 * 1024;
    constexpr qint64 bound = 16 * padding;
    const int documents = onWire + int(bound / padding) + 8;
    site->script = [](int request) {
        return request < onWire ? ScriptedSite::Answer::Silent : ScriptedSite::Answer::Ok;
    };
    openWindow();
    w->window.setTransferTimeout(2000);
    w->window.setWaitingBound(bound);

    LogCapture log;
    for (int i = 0; i < documents; ++i)
        w->postDocument(document(i, padding));
    QTRY_COMPARE_WITH_TIMEOUT(site->requests().size(), onWire, 5000);
    const int dropped = w->logLines().count(droppedLine);
    QVERIFY2(dropped > 0, "nothing was dropped");

    // Once the posts on the wire are given up, the rest go out in their order.
    QTRY_COMPARE_WITH_TIMEOUT(w->logLines().count(okLine), documents - onWire - dropped, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w->panels.openPanels().isEmpty(), 5000);
    const QString fault
        = orderFault(receivedSeqs(*site), range(0, onWire) + range(onWire + dropped, documents));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(w->logLines().count(droppedLine), dropped);
    QCOMPARE(w->logLines().count(offlineLine), onWire);

    int critical = 0;
    for (const LogEntry &entry : log.entries()) {
        if (entry.type == QtCriticalMsg) {
            ++critical;
            QVERIFY2(entry.text.startsWith(QLatin1String(
                         "The site does not answer, dropping the oldest waiting post to")),
                     qPrintable(entry.text));
        }
    }
    QCOMPARE(critical, dropped);
}

void tst_RelayStall::failuresWhileDocumentsKeepComing_data()
{
    QTest::addColumn<ScriptedSite::Answer>("answer");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("panel");

    using A = ScriptedSite::Answer;
    QTest::newRow("401") << A::Unauthorized << QStringLiteral("Mauvais mot de passe !")
                         << QStringLiteral("Vous n'êtes pas autorisés à poster sous cet "
                                           "identifiant ou le mot de passe n'est pas valide.");
    QTest::newRow("404") << A::NotFound
                         << QStringLiteral("Impossible de trouver l'URL %1/updateranking.php")
                         << QStringLiteral("Le serveur web ne connait pas l'identifiant demo");
    QTest::newRow("stalled post given up") << A::Silent << offlineLine << offlinePanel;
}

void tst_RelayStall::failuresWhileDocumentsKeepComing()
{
    QFETCH(ScriptedSite::Answer, answer);
    QFETCH(QString, line);
    QFETCH(QString, panel);
    line.replace(QLatin1String("%1"), site->baseAddress());

    constexpr int failing = 3;
    constexpr int burst = 3;
    constexpr int documents = 30;
    site->script = [answer](int request) {
        return request < failing ? answer : ScriptedSite::Answer::Ok;
    };
    openWindow();
    // Only a stalled post may be given up here: a post given up late would open a panel more.
    if (answer != ScriptedSite::Answer::Silent)
        w->window.setTransferTimeout(10000);

    // As the link delivers them: queued into the window's thread, in order.
    int next = 0;
    const auto arrive = [&](int count) {
        for (; count > 0 && next < documents; --count) {
            QVERIFY(QMetaObject::invokeMethod(&w->window, "processJsonDoc",
                                              Qt::QueuedConnection,
                                              Q_ARG(QJsonDocument, document(next++))));
        }
    };
    // Documents that are already waiting in the window's queue when a failure comes back: the
    // window is busy meanwhile, so the reply's own steps queue up behind them.
    if (answer == ScriptedSite::Answer::Silent) {
        for (; next < failing; ++next)
            w->postDocument(document(next));
        for (QNetworkReply *reply : w->window.findChildren<QNetworkReply *>())
            connect(reply, &QNetworkReply::errorOccurred, this, [&] { arrive(burst); });
    } else {
        site->answered = [&](int request) {
            if (request < failing) {
                arrive(burst);
                QThread::msleep(50);
            }
        };
        arrive(failing);
    }
    // And the rest keep coming while the panels are open.
    QTimer feed;
    connect(&feed, &QTimer::timeout, this, [&] { arrive(1); });
    w->panels.onOpened = [&](DialogBox *) {
        if (!feed.isActive())
            feed.start(5);
    };

    QElapsedTimer clock;
    clock.start();
    int openWhenAllArrived = -1;
    bool released = false;
    w->panels.hold = [&] {
        if (openWhenAllArrived < 0 && site->requests().size() == documents)
            openWhenAllArrived = w->panels.openPanels().size();
        released = released || clock.elapsed() > 8000
            || (openWhenAllArrived >= 0 && w->logLines().count(okLine) == documents - failing);
        return !released;
    };

    QTRY_VERIFY_WITH_TIMEOUT(released, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(w->panels.openPanels().isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(site->requests().size(), documents, 5000);
    const QString fault = orderFault(receivedSeqs(*site), range(0, documents));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(openWhenAllArrived, failing);
    QCOMPARE(w->logLines().count(sentLine), documents);
    QCOMPARE(w->logLines().count(line), failing);
    QCOMPARE(w->logLines().count(okLine), documents - failing);
    QCOMPARE(w->panels.texts(), QVector<QString>(failing, panel).toList());
}

QTEST_MAIN(tst_RelayStall)
#include "tst_relaystall.moc"
