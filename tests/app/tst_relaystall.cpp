// A results site that stalls, fails or falls behind: every post ends, a stalled post is reported
// as unreachable even when its header had come, open panels never stop the posting, and what
// waits for the site stays within its bound.
#include "logcapture.h"
#include "relayfixture.h"
#include "scriptedsite.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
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

// Short, so that every stall of the table ends in well under a second.
constexpr int idleMs = 300;

QJsonDocument document(int seq, int padding = 0)
{
    QJsonObject object{{QStringLiteral("dataType"), QStringLiteral("ranking")},
                       {QStringLiteral("seq"), seq}};
    if (padding > 0)
        object.insert(QStringLiteral("pad"), QString(padding, QLatin1Char('a')));
    return QJsonDocument(object);
}

// The "seq" of each document the site received. Posts on parallel connections may arrive in any
// order, so they come sorted.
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
    std::sort(seqs.begin(), seqs.end());
    return seqs;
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

    if (answer != ScriptedSite::Answer::Close)
        QCOMPARE(receivedSeqs(*site), range(0, documents));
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
    QCOMPARE(receivedSeqs(*site), range(0, onWire) + range(onWire + dropped, documents));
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

QTEST_MAIN(tst_RelayStall)
#include "tst_relaystall.moc"
