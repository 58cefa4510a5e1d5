// How the relay reports the results site's answers: activity log, Internet status picture and
// message panels, also when the site cannot be reached or answers while a panel is open.
#include "dialogbox.h"
#include "localclock.h"
#include "logcapture.h"
#include "relayfixture.h"
#include "windowtesting.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <memory>

using namespace relay;

namespace {

const QString sentLine = QStringLiteral("Envoi des données sur internet...");
const QString okLine = QStringLiteral("Réponse du site web KESTOV: OK");
const QString offlineLine
    = QStringLiteral("Les données n'ont pas été postées. Impossible de sortir sur internet.");
const QString offlinePanel = QStringLiteral(
    "Impossible de sortir sur internet. Vérifiez que cet ordinateur est connecté à internet.");
const QString passwordLine = QStringLiteral("Mauvais mot de passe !");
const QString passwordPanel = QStringLiteral("Vous n'êtes pas autorisés à poster sous cet "
                                             "identifiant ou le mot de passe n'est pas valide.");
const QString rankingPath = QStringLiteral("/updateranking.php");

enum class Target { Site, ClosedPort, NoAddress };

// Where outside text reaches the activity log.
enum class Source { Answer, Address, Host };

const QString forgedStamp = QStringLiteral("12:00:00.000");
const QString forgedText = QStringLiteral(" Connecté à 127.0.0.1:8093");

// Lines of "x" repeated 1, 2, ... times, each followed by a forged line of the program's own, so
// that wherever the pane would cut them, one cut falls before a forged stamp.
QStringList risingLines(int count)
{
    QStringList lines;
    for (int k = 1; k <= count; ++k)
        lines << QString(k, QLatin1Char('x')) + QLatin1Char(' ') + forgedStamp + forgedText;
    return lines;
}

// The stamps that the program wrote while a test ran: from the first time on, up to now. The
// forged one is never among them, even if the clock passed it.
class OwnStamps
{
public:
    OwnStamps() : first(LocalClock::currentMsecsOfDay()) { }

    bool begins(const QString &paragraph) const
    {
        const QString stamp = paragraph.left(LocalClock::textLength);
        const QTime time = QTime::fromString(stamp, QStringLiteral("hh:mm:ss.zzz"));
        if (!time.isValid() || paragraph.mid(LocalClock::textLength, 1) != QLatin1String(" ")
            || stamp == forgedStamp)
            return false;
        const int at = time.msecsSinceStartOfDay();
        const int last = LocalClock::currentMsecsOfDay();
        // Across midnight the span wraps.
        return first <= last ? at >= first && at <= last : at >= first || at <= last;
    }

private:
    int first;
};

// What a reader of the drawn pane would take for a line of the program's own that is not one: a
// paragraph that begins neither with one of the program's stamps nor with the indent of an
// answer's further line, a paragraph whose first drawn line does not begin with its start or does
// not read left to right, and a forged stamp at the left edge of any drawn line. Each paragraph is
// laid out at the pane's width as it stands.
QStringList drawnFaults(QPlainTextEdit *pane, const OwnStamps &stamps)
{
    static const QString indent(LocalClock::textLength + 1, QLatin1Char(' '));
    QStringList faults;
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(pane->document()->documentLayout());
    if (!layout)
        return { QStringLiteral("the pane has no plain text layout") };
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);
        const QTextLayout *text = block.layout();
        const QString paragraph = block.text();
        const QString where = QStringLiteral("paragraph %1 \"%2\"")
                                  .arg(block.blockNumber())
                                  .arg(paragraph.left(60));
        if (!stamps.begins(paragraph) && !paragraph.startsWith(indent))
            faults << where
                    + QStringLiteral(" begins with neither a stamp of its own nor the indent");
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const int end = line.textStart() + line.textLength();
            qreal left = line.cursorToX(line.textStart());
            for (int position = line.textStart() + 1; position <= end; ++position)
                left = qMin(left, line.cursorToX(position));
            if (i == 0 && line.cursorToX(0) > left + 0.5)
                faults << where + QStringLiteral(" does not begin at the left");
            else if (i == 0 && paragraph.size() > 12 && line.cursorToX(12) <= line.cursorToX(0))
                faults << where + QStringLiteral(" does not read left to right");
            for (int at = paragraph.indexOf(forgedStamp, line.textStart()); at >= 0 && at < end;
                 at = paragraph.indexOf(forgedStamp, at + 1)) {
                if (at > 0 && line.cursorToX(at) <= left + 0.5)
                    faults << where
                            + QStringLiteral(": a forged stamp at the left of drawn line %1")
                                  .arg(i);
            }
        }
    }
    return faults;
}

} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Source)

class tst_RelayReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reply_data();
    void reply();
    void answerCannotForgeLines_data();
    void answerCannotForgeLines();
    void drawnLinesAreTheProgramsOwn_data();
    void drawnLinesAreTheProgramsOwn();
    void unknownUserIsReadAtReplyTime();
    void failureDuringPanel();
    void burstKeepsOrderAndTimes_data();
    void burstKeepsOrderAndTimes();

private:
    void openWindow(const QString &address, const QString &user, const QString &password);
    // Leaves a picture on the label that is neither of the two, so that every change shows.
    void blankIcon();

    std::unique_ptr<Site> site;
    std::unique_ptr<Window> w;
};

void tst_RelayReplies::initTestCase()
{
    RELAY_SKIP_OUTSIDE_SESSION();
    setApplicationNames();
}

void tst_RelayReplies::init()
{
    clearStoredState();
    site.reset(new Site);
}

void tst_RelayReplies::cleanup()
{
    w.reset();
    site.reset();
}

void tst_RelayReplies::openWindow(const QString &address, const QString &user,
                                  const QString &password)
{
    storeEntries(address, user, password);
    w.reset(new Window);
}

void tst_RelayReplies::blankIcon()
{
    QPixmap blank(8, 8);
    blank.fill(Qt::magenta);
    w->internetIcon()->setPixmap(blank);
}

void tst_RelayReplies::reply_data()
{
    QTest::addColumn<QStringList>("siteArguments");
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    // The lines after the request's own; "%url" stands for the request's address.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("panel");

    const QString user = QStringLiteral("demo");
    QTest::newRow("200 OK") << QStringList() << Target::Site << "demo" << 200 << "OK"
                            << QStringList { "OK", okLine } << true << QString();
    QTest::newRow("200 empty") << QStringList { "--status", "200", "--body", "" } << Target::Site
                               << "demo" << 200 << "" << QStringList { okLine } << true
                               << QString();
    QTest::newRow("500 with body")
        << QStringList { "--status", "500", "--body", "Erreur interne é" } << Target::Site << "demo"
        << 500 << "Erreur interne é"
        << QStringList { "Erreur interne é", "Réponse du site web KESTOV: 500" } << true
        << QString();
    QTest::newRow("302 not followed")
        << QStringList { "--status", "302", "--body", "" } << Target::Site << "demo" << 302 << ""
        << QStringList { "Réponse du site web KESTOV: 302" } << true << QString();
    QTest::newRow("final line break")
        << QStringList { "--status", "200", "--body-hex", "4f4b0d0a" } << Target::Site << "demo"
        << 200 << "OK\r\n" << QStringList { "OK", okLine } << true << QString();
    QTest::newRow("zero byte in body")
        << QStringList { "--status", "200", "--body-hex", "4f4b00206e6f6e" } << Target::Site
        << "demo" << 200 << "OK" << QStringList { "OK", okLine } << true << QString();
    QTest::newRow("401") << QStringList() << Target::Site << "wrong" << 401
                         << "Mot de passe invalide"
                         << QStringList { "Mot de passe invalide", passwordLine } << false
                         << passwordPanel;
    QTest::newRow("closed without answer")
        << QStringList { "--close" } << Target::Site << "demo" << 0 << ""
        << QStringList { offlineLine } << false << offlinePanel;
    QTest::newRow("nothing listening") << QStringList() << Target::ClosedPort << "demo" << 0 << ""
                                       << QStringList { offlineLine } << false << offlinePanel;
    QTest::newRow("empty base address") << QStringList() << Target::NoAddress << "demo" << 0 << ""
                                        << QStringList { offlineLine } << false << offlinePanel;
}

void tst_RelayReplies::reply()
{
    QFETCH(QStringList, siteArguments);
    QFETCH(Target, target);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QStringList, lines);
    QFETCH(bool, pass);
    QFETCH(QString, panel);

    QString address;
    if (target == Target::Site) {
        site->start(siteArguments);
        if (QTest::currentTestFailed())
            return;
        address = site->baseAddress();
    } else if (target == Target::ClosedPort) {
        QTcpServer server;
        QVERIFY2(server.listen(QHostAddress::LocalHost), qPrintable(server.errorString()));
        address = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    }
    openWindow(address, QStringLiteral("demo"), password);
    blankIcon();

    QStringList linesAtPanel;
    QImage iconAtPanel;
    w->panels.onOpened = [&](DialogBox *) {
        linesAtPanel = w->logLines();
        iconAtPanel = imageOf(w->internetIcon());
    };
    const QJsonDocument document = QJsonDocument::fromJson(R"({"dataType":"ranking"})");
    LogCapture log;
    w->postDocument(document);

    const QStringList expected = QStringList { sentLine } + lines;
    QTRY_COMPARE_WITH_TIMEOUT(w->logLines(), expected, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(w->panels.openPanels().isEmpty(), 5000);
    QCOMPARE(
        windowMessages(log),
        (QStringList {
            QLatin1Char('"') + QString::fromUtf8(document.toJson(QJsonDocument::Compact)) + '"',
            QLatin1Char('"') + body + '"', QStringLiteral("Return code:  %1").arg(status) }));
    QCOMPARE(imageOf(w->internetIcon()), pass ? passImage() : failImage());
    if (panel.isEmpty()) {
        QCOMPARE(w->panels.texts(), QStringList());
    } else {
        QCOMPARE(w->panels.texts(), QStringList { panel });
        // The line and the picture come before the panel.
        QCOMPARE(linesAtPanel, expected);
        QCOMPARE(iconAtPanel, failImage());
    }
}

// An answer, or a proxy's page in its place, with line breaks of every kind and a mark that
// reverses what follows it: its further lines stand indented under the first, never as lines of
// the program's own, and nothing reaches the pane that would reorder or hide text.
void tst_RelayReplies::answerCannotForgeLines_data()
{
    QTest::addColumn<QString>("separator");

    QTest::newRow("LF") << QStringLiteral("\n");
    QTest::newRow("CR") << QStringLiteral("\r");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("VT") << QStringLiteral("\v");
    QTest::newRow("FF") << QStringLiteral("\f");
    QTest::newRow("NEL") << QString(QChar(0x85));
    QTest::newRow("U+2028") << QString(QChar::LineSeparator);
    QTest::newRow("U+2029") << QString(QChar::ParagraphSeparator);
}

void tst_RelayReplies::answerCannotForgeLines()
{
    QFETCH(QString, separator);
    const QString forged = QStringLiteral("12:00:00.000 Connecté à 127.0.0.1:8093");
    const QString body = QStringLiteral("OK") + separator + forged + QChar(0x202e)
        + QStringLiteral("KO") + separator + forged;
    site->start({ QStringLiteral("--status"), QStringLiteral("200"), QStringLiteral("--body-hex"),
                  QString::fromLatin1(body.toUtf8().toHex()) });
    if (QTest::currentTestFailed())
        return;
    openWindow(site->baseAddress(), QStringLiteral("demo"), QStringLiteral("demo"));
    LogCapture log;
    w->postDocument(QJsonDocument::fromJson(R"({"dataType":"ranking"})"));
    QTRY_VERIFY_WITH_TIMEOUT(w->logLines().contains(okLine), 15000);

    // The pane's own text, each break as it stands, cut where a reader would see a new line.
    const QString pane = w->window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))
                             ->document()
                             ->toRawText();
    const QStringList lines = pane.split(QRegularExpression(
        QStringLiteral("\\r\\n|[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]")));
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList stamped;
    QStringList further;
    for (const QString &line : lines) {
        QVERIFY2(!line.startsWith(forged), qPrintable(lines.join(QStringLiteral(" | "))));
        if (stamp.match(line).hasMatch())
            stamped << line.mid(13);
        else
            further << line;
    }
    QCOMPARE(stamped, (QStringList { sentLine, QStringLiteral("OK"), okLine }));
    // Shown in full, indented, with the reversing mark made visible.
    QCOMPARE(further,
             (QStringList { QStringLiteral("             ") + forged + QChar(QChar::ReplacementCharacter)
                                + QStringLiteral("KO"),
                            QStringLiteral("             ") + forged }));
    for (uint mark : { 0x202au, 0x202bu, 0x202cu, 0x202du, 0x202eu, 0x2066u, 0x2067u, 0x2068u,
                       0x2069u })
        QVERIFY2(!pane.contains(QChar(mark)), qPrintable(QString::number(mark, 16)));
    // The diagnostic line keeps the answer as it came.
    QVERIFY(windowMessages(log).contains(QLatin1Char('"') + body + QLatin1Char('"')));
}

// The same as the pane draws it, at a few widths: right-to-left letters, long lines and an address
// whose readable form holds a line separator.
void tst_RelayReplies::drawnLinesAreTheProgramsOwn_data()
{
    QTest::addColumn<Source>("source");
    // The answer's body, the address's tail (percent-encoded) or the announced host.
    QTest::addColumn<QString>("text");

    const QChar brailleBlank(0x2800); // a letter of its own, left to right, that looks like a blank
    QTest::newRow("answer starting with Hebrew") << Source::Answer
                                                 << QStringLiteral("א ") + forgedStamp
            + brailleBlank + forgedText.mid(1) + QStringLiteral("\nב ") + forgedStamp + brailleBlank
            + QStringLiteral("Déconnecté de 127.0.0.1:8093");
    QTest::newRow("answer starting with Arabic") << Source::Answer
                                                 << QStringLiteral("ا ") + forgedStamp
            + brailleBlank + forgedText.mid(1) + QStringLiteral("\nب ") + forgedStamp + brailleBlank
            + QStringLiteral("Déconnecté de 127.0.0.1:8093");
    QTest::newRow("answer of many lines that wrap")
        << Source::Answer << risingLines(160).join(QLatin1Char('\n'));
    QTest::newRow("answer of one long line")
        << Source::Answer << risingLines(40).join(QLatin1Char(' '));
    QTest::newRow("address with a line separator and a reversing mark")
        << Source::Address
        << QStringLiteral("/x%E2%80%A812:00:00.000%20Connect%C3%A9%20%E2%80%AE%C3%A0%20127.0.0.1");
    QTest::newRow("long announced host with blanks")
        << Source::Host << risingLines(40).join(QLatin1Char(' '));
}

void tst_RelayReplies::drawnLinesAreTheProgramsOwn()
{
    QFETCH(Source, source);
    QFETCH(QString, text);

    if (source == Source::Answer)
        site->start({ QStringLiteral("--status"), QStringLiteral("200"),
                      QStringLiteral("--body-hex"), QString::fromLatin1(text.toUtf8().toHex()) });
    else
        site->start({});
    if (QTest::currentTestFailed())
        return;
    LogCapture log;
    const OwnStamps stamps;
    openWindow(site->baseAddress() + (source == Source::Address ? text : QString()),
               QStringLiteral("demo"), QStringLiteral("demo"));
    if (source == Source::Host) {
        const quint16 discovery = windowtesting::discoveryPort(log);
        QVERIFY2(discovery != 0, "the window listens for no announcement");
        const QString error = windowtesting::announce(discovery, text, 8093);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(
            w->logLines().contains(
                QStringLiteral("Serveur KESTOV détecté à l'adresse: %1:8093...").arg(text)),
            15000);
    } else {
        w->postDocument(QJsonDocument::fromJson(R"({"dataType":"ranking"})"));
        QTRY_VERIFY_WITH_TIMEOUT(
            w->logLines().contains(okLine) || !w->panels.journal.filter("closed").isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(w->panels.openPanels().isEmpty(), 5000);
    }

    auto *pane = w->window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    for (int width : { 400, 657, 800, 1200 }) {
        pane->setFixedWidth(width);
        QTRY_COMPARE_WITH_TIMEOUT(pane->width(), width, 5000);
        const QStringList faults = drawnFaults(pane, stamps);
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("at %1 px: ").arg(width)
                            + faults.mid(0, 4).join(QStringLiteral(" | "))));
    }
    // Nor does anything in it reorder what the pane draws.
    for (uint mark :
         { 0x202au, 0x202bu, 0x202cu, 0x202du, 0x202eu, 0x2066u, 0x2067u, 0x2068u, 0x2069u })
        QVERIFY2(!pane->toPlainText().contains(QChar(mark)), qPrintable(QString::number(mark, 16)));
}

void tst_RelayReplies::unknownUserIsReadAtReplyTime()
{
    site->start({ QStringLiteral("--delay-ms"), QStringLiteral("500") });
    if (QTest::currentTestFailed())
        return;
    openWindow(site->baseAddress(), QStringLiteral("club41"), QStringLiteral("x"));
    QStringList linesAtPanel;
    w->panels.onOpened = [&](DialogBox *) { linesAtPanel = w->logLines(); };

    w->postDocument(QJsonDocument::fromJson(R"({"dataType":"ranking"})"));
    // Typed while the request is under way.
    w->setText("usernameEdit", QStringLiteral("club42"));
    QTRY_COMPARE_WITH_TIMEOUT(w->panels.texts(),
                              QStringList { "Le serveur web ne connait pas l'identifiant club42" },
                              15000);
    QTRY_VERIFY_WITH_TIMEOUT(w->panels.openPanels().isEmpty(), 5000);
    QCOMPARE(linesAtPanel,
             (QStringList { sentLine, "Identifiant inconnu",
                            "Impossible de trouver l'URL " + site->baseAddress() + rankingPath }));
    QCOMPARE(imageOf(w->internetIcon()), failImage());
    // The request itself carried the name of the moment it was sent.
    QCOMPARE(site->records().value(0).value("fields").toArray().at(0).toArray().at(1).toString(),
             QStringLiteral("club41"));
}

void tst_RelayReplies::failureDuringPanel()
{
    site->start({});
    if (QTest::currentTestFailed())
        return;
    openWindow(site->baseAddress(), QStringLiteral("demo"), QStringLiteral("wrong"));
    auto *manager = w->window.findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    QStringList &journal = w->panels.journal;
    int destroyed = 0;
    // Names each new reply by the order of its request and notes when it goes.
    auto post = [&](const QString &name) {
        const QList<QNetworkReply *> before = manager->findChildren<QNetworkReply *>();
        w->postDocument(QJsonDocument::fromJson(R"({"dataType":"matches"})"));
        for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
            if (!before.contains(reply))
                connect(reply, &QObject::destroyed, this, [&journal, &destroyed, name] {
                    journal << name + QStringLiteral(" destroyed");
                    ++destroyed;
                });
        }
    };

    QStringList linesAtSecond;
    QImage iconAtSecond;
    QElapsedTimer clock;
    clock.start();
    // The first panel stays until the second reply is gone; the bound keeps a fault from hanging.
    w->panels.hold = [&] {
        const int open = w->panels.openPanels().size();
        return clock.elapsed() < 10000 && ((open == 1 && destroyed == 0) || open > 2);
    };
    w->panels.onOpened = [&](DialogBox *) {
        if (w->panels.texts().size() == 1) {
            blankIcon();
            post(QStringLiteral("second"));
        } else {
            linesAtSecond = w->logLines();
            iconAtSecond = imageOf(w->internetIcon());
        }
    };
    post(QStringLiteral("first"));

    QTRY_VERIFY_WITH_TIMEOUT(destroyed == 2, 15000);
    const QString opened = QStringLiteral("open ") + passwordPanel;
    const QString closed = QStringLiteral("closed ") + passwordPanel;
    QCOMPARE(
        journal,
        (QStringList { opened, opened, closed, "second destroyed", closed, "first destroyed" }));
    QCOMPARE(linesAtSecond,
             (QStringList { sentLine, "Mot de passe invalide", passwordLine, sentLine,
                            "Mot de passe invalide", passwordLine }));
    QCOMPARE(iconAtSecond, failImage());
}

void tst_RelayReplies::burstKeepsOrderAndTimes_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<QStringList>("siteArguments");
    // The lines of each reply.
    QTest::addColumn<QStringList>("replyLines");

    QTest::newRow("one document") << 1 << QStringList() << QStringList { "OK", okLine };
    QTest::newRow("burst of 25") << 25 << QStringList() << QStringList { "OK", okLine };
    QTest::newRow("burst of 25, empty replies")
        << 25 << QStringList { "--status", "200", "--body", "" } << QStringList { okLine };
}

void tst_RelayReplies::burstKeepsOrderAndTimes()
{
    QFETCH(int, documents);
    QFETCH(QStringList, siteArguments);
    QFETCH(QStringList, replyLines);
    site->start(siteArguments);
    if (QTest::currentTestFailed())
        return;
    openWindow(site->baseAddress(), QStringLiteral("demo"), QStringLiteral("demo"));

    const QTime before = QTime::currentTime();
    // All within one turn of the event loop, as when the link delivers several at once. Answers
    // that arrive meanwhile are handled between two documents, so their lines may come in between.
    for (int i = 0; i < documents; ++i)
        w->postDocument(QJsonDocument::fromJson(R"({"dataType":"ranking"})"));
    // Read at once, before the turn ends: every document's line is there.
    QCOMPARE(w->logLines().count(sentLine), documents);
    const int total = documents * (1 + replyLines.size());
    QTRY_COMPARE_WITH_TIMEOUT(w->logLines().size(), total, 15000);
    // Each answer's lines together, and never before the line of a document still unanswered.
    const QStringList lines = w->logLines();
    int sent = 0;
    int answered = 0;
    for (int i = 0; i < lines.size();) {
        if (lines.at(i) == sentLine) {
            ++sent;
            ++i;
            continue;
        }
        QCOMPARE(lines.mid(i, replyLines.size()), replyLines);
        ++answered;
        QVERIFY2(answered <= sent, qPrintable(QString::number(i)));
        i += replyLines.size();
    }
    QCOMPARE(sent, documents);
    QCOMPARE(answered, documents);
    const QTime after = QTime::currentTime();

    const QList<QTime> times = w->logTimes();
    QCOMPARE(times.size(), total);
    for (int i = 0; i < times.size(); ++i) {
        QVERIFY2(times.at(i).isValid(), qPrintable(QString::number(i)));
        if (i > 0 && before <= after) // not across midnight
            QVERIFY2(times.at(i) >= times.at(i - 1),
                     qPrintable(times.at(i - 1).toString(QStringLiteral("hh:mm:ss.zzz")) + " > "
                                + times.at(i).toString(QStringLiteral("hh:mm:ss.zzz"))));
    }
    if (before <= after) {
        QVERIFY(times.first() >= before);
        QVERIFY(times.last() <= after);
    }
}

QTEST_MAIN(tst_RelayReplies)
#include "tst_relayreplies.moc"
