// What the relay sends to the results site: documents, the event's publication and withdrawal,
// and the upload page handed to the browser.
#include "dialogbox.h"
#include "logcapture.h"
#include "msgbox.h"
#include "proxytrap.h"
#include "relayfixture.h"
#include "scriptedsite.h"
#include "siteaddress.h"
#include "urlcatcher.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QtTest>

#include <memory>

using namespace relay;

namespace {

// Account stored by openWindow and expected in the username and password fields of every request,
// unless a test types other values into the edits.
const QString user = QStringLiteral("demo");
const QString password = QStringLiteral("demo");
// Exact log lines the window must show: one when a document goes out, and one for each publish or
// withdraw request. The accents are part of the comparison.
const QString sentLine = QStringLiteral("Envoi des données sur internet...");
const QString publishLine = QStringLiteral("Demande au site web KESTOV: Afficher évènement...");
const QString withdrawLine = QStringLiteral("Demande au site web KESTOV: Effacer évènement...");
// Content type that every form post to the site must carry, whatever the page.
const QString formType = QStringLiteral("application/x-www-form-urlencoded");

// Passes no error out-parameter, so invalid text yields a null document; every caller here passes
// a literal that parses.
QJsonDocument parse(const char *json)
{
    return QJsonDocument::fromJson(json);
}

} // namespace

class tst_RelayRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void documentIsPosted_data();
    void documentIsPosted();
    void unknownTypeIsDropped_data();
    void unknownTypeIsDropped();
    void publish_data();
    void publish();
    void textsReachTheSiteIntact();
    void updateAndPublishAreIdentical();
    void withdraw();
    void uploadPage();
    void documentDuringPanel();
    void siteReachedThroughDesktopProxy();

private:
    // Starts the window on the site with the account filled in.
    void openWindow();
    // The records, once the site has received this many requests.
    QList<QJsonObject> waitForRecords(int count);

    // Created again in init for each test. It is destroyed in cleanup only after the window, so a
    // window never outlives the site it posts to.
    std::unique_ptr<Site> site;
    std::unique_ptr<Window> w;
};

void tst_RelayRequests::initTestCase()
{
    // The skip macro may end the whole case before any names are set; the names are set before any
    // test clears or stores state.
    RELAY_SKIP_OUTSIDE_SESSION();
    setApplicationNames();
}

void tst_RelayRequests::init()
{
    // Clearing first keeps the entries openWindow stored for one test from reaching the next.
    clearStoredState();
    site.reset(new Site);
    // Every request is accepted, so that no panel gets in the way of what is sent.
    site->start({ QStringLiteral("--status"), QStringLiteral("200"), QStringLiteral("--body"),
                  QStringLiteral("OK") });
}

void tst_RelayRequests::cleanup()
{
    // The window goes before the site, so no request from it is left aimed at a site that is
    // already gone.
    w.reset();
    site.reset();
}

void tst_RelayRequests::openWindow()
{
    // The address and account are stored first, then a new window is built, which replaces any
    // earlier one.
    storeEntries(site->baseAddress(), user, password);
    w.reset(new Window);
}

QList<QJsonObject> tst_RelayRequests::waitForRecords(int count)
{
    // The callers compare the count, which tells a missing request apart from a late one.
    (void)QTest::qWaitFor([&] { return site->records().size() >= count; }, 10000);
    // The records are read again after the wait. If the 10-second wait times out, its result is
    // ignored here, and the caller's size check reports it.
    return site->records();
}

void tst_RelayRequests::documentIsPosted_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");

    // Key order, nested arrays, accents and characters such as & + % must all survive form
    // encoding. The dataType alone picks the page.
    QTest::newRow("ranking") << QByteArray(R"({"dataType": "ranking", "rows": [
        {"rank": 1, "name": "Émilie Lefèvre", "score": 598.5, "club": "Tir & Co"}]})")
                             << "/updateranking.php";
    QTest::newRow("position") << QByteArray(R"({"dataType":"position","lane":12,"shots":[10,9]})")
                              << "/updatepositions.php";
    QTest::newRow("matches") << QByteArray(R"({"matches":[{"a":"x=1+1%"}],"dataType":"matches"})")
                             << "/updatematches.php";
}

void tst_RelayRequests::documentIsPosted()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    openWindow();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(document.isObject());
    // The compact text is both what the window echoes in quotes and what it sends as the data
    // field.
    const QByteArray compact = document.toJson(QJsonDocument::Compact);

    LogCapture log;
    w->postDocument(document);
    QCOMPARE(windowMessages(log),
             QStringList { QLatin1Char('"') + QString::fromUtf8(compact) + '"' });
    QCOMPARE(w->logLines(), QStringList { sentLine });
    // Checked apart from the text, since the text comparison covers only the message itself.
    QVERIFY(w->logLinesStamped());

    const QList<QJsonObject> records = waitForRecords(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(records.at(0).value("path").toString(), path);
    QCOMPARE(records.at(0).value("content_type").toString(), formType);
    QCOMPARE(
        records.at(0).value("fields").toArray(),
        fieldPairs({ "username", user, "password", password, "data", QString::fromUtf8(compact) }));
    // What the site reads back is the document itself, not merely similar text.
    const QJsonArray fields = records.at(0).value("fields").toArray();
    // fields[2] is the [name, value] pair for data. Parsing that value back must give the original
    // document, for example score 598.5 and the accented name unchanged.
    QCOMPARE(QJsonDocument::fromJson(fields.at(2).toArray().at(1).toString().toUtf8()), document);
}

void tst_RelayRequests::unknownTypeIsDropped_data()
{
    QTest::addColumn<QByteArray>("json");

    // Matching is exact: case and trailing blanks count, the type must be a top-level string, and
    // "status" is not one of the posted types.
    QTest::newRow("capital letter") << QByteArray(R"({"dataType":"Ranking","rows":[]})");
    QTest::newRow("trailing blank") << QByteArray(R"({"dataType":"ranking ","rows":[]})");
    QTest::newRow("number") << QByteArray(R"({"dataType":42})");
    QTest::newRow("missing") << QByteArray(R"({"rows":[{"dataType":"ranking"}]})");
    QTest::newRow("array") << QByteArray(R"([{"dataType":"ranking"}])");
    QTest::newRow("status") << QByteArray(R"({"dataType":"status","state":"running"})");
}

void tst_RelayRequests::unknownTypeIsDropped()
{
    QFETCH(QByteArray, json);
    openWindow();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // A null document would come from a literal that failed to parse, not from a dropped type, so
    // every row must parse.
    QVERIFY(!document.isNull());

    LogCapture log;
    w->postDocument(document);
    // A dropped document is still echoed, then rejected with a message, and the visible log stays
    // empty.
    QCOMPARE(windowMessages(log),
             (QStringList { QLatin1Char('"')
                                + QString::fromUtf8(document.toJson(QJsonDocument::Compact)) + '"',
                            QStringLiteral("Unknown document type") }));
    QCOMPARE(w->logLines(), QStringList());

    // A known document afterwards is the first and only one the site sees.
    w->postDocument(parse(R"({"dataType":"ranking","marker":true})"));
    const QList<QJsonObject> records = waitForRecords(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).value("path").toString(), QStringLiteral("/updateranking.php"));
    QCOMPARE(w->logLines().value(0), sentLine);
}

void tst_RelayRequests::publish_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    // hour and minute are combo indexes: hour 9 gives 09, minute 1 gives 15 and minute 3 gives 45,
    // so (9, 1) becomes "09:15:00". With -1 either combo is left unselected and the whole time is
    // dropped. What remains is the date and a space, which is encoded as "+".
    QTest::newRow("09:15") << QDate(2015, 1, 1) << 9 << 1 << "2015-01-01 09:15:00"
                           << QByteArray("2015-01-01+09%3A15%3A00");
    QTest::newRow("00:00") << QDate(2024, 12, 31) << 0 << 0 << "2024-12-31 00:00:00"
                           << QByteArray("2024-12-31+00%3A00%3A00");
    QTest::newRow("23:45") << QDate(2015, 1, 1) << 23 << 3 << "2015-01-01 23:45:00"
                           << QByteArray("2015-01-01+23%3A45%3A00");
    QTest::newRow("no hour") << QDate(2015, 1, 1) << -1 << 1 << "2015-01-01 "
                             << QByteArray("2015-01-01+");
    QTest::newRow("no minute") << QDate(2015, 1, 1) << 9 << -1 << "2015-01-01 "
                               << QByteArray("2015-01-01+");
}

void tst_RelayRequests::publish()
{
    QFETCH(QDate, date);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    openWindow();
    w->setText("nameEdit", QStringLiteral("Coupe"));
    w->window.findChild<QDateEdit *>(QStringLiteral("dateEdit"))->setDate(date);
    w->window.findChild<QComboBox *>(QStringLiteral("hourCombo"))->setCurrentIndex(hour);
    w->window.findChild<QComboBox *>(QStringLiteral("minuteCombo"))->setCurrentIndex(minute);

    LogCapture log;
    w->click("displayEventButton");
    // The debug message shows the eventdate fragment before form encoding.
    QCOMPARE(windowMessages(log),
             QStringList { QStringLiteral("Posting event info with date= \"&eventdate=") + value
                           + '"' });
    QCOMPARE(w->logLines(), QStringList { publishLine });

    const QList<QJsonObject> records = waitForRecords(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).value("path").toString(), QStringLiteral("/show.php"));
    QCOMPARE(records.at(0).value("content_type").toString(), formType);
    QCOMPARE(records.at(0).value("fields").toArray(),
             fieldPairs({ "username", user, "password", password, "eventname", "Coupe", "eventdate",
                          value }));
    // The raw body is checked as well, since fields alone would hide the encoding: space becomes
    // "+" and ":" becomes %3A.
    QCOMPARE(records.at(0).value("body").toString().toUtf8(),
             "username=demo&password=demo&eventname=Coupe&eventdate=" + encoded);
}

void tst_RelayRequests::textsReachTheSiteIntact()
{
    // Each of & = + % ' and space, plus the non-ASCII é, has a meaning or needs encoding in form
    // data, and each must reach the site unchanged in both kinds of request.
    const QString name = QStringLiteral("Zoé & Co=1+1%");
    const QString secret = QStringLiteral("mot de passe é&");
    const QString event = QStringLiteral("Coupe d'été 100%");
    openWindow();
    // Values typed after openWindow replace the stored account in the requests that follow.
    w->setText("usernameEdit", name);
    w->setText("passwordEdit", secret);
    w->setText("nameEdit", event);
    w->window.findChild<QDateEdit *>(QStringLiteral("dateEdit"))->setDate(QDate(2015, 1, 1));
    w->window.findChild<QComboBox *>(QStringLiteral("hourCombo"))->setCurrentIndex(9);
    w->window.findChild<QComboBox *>(QStringLiteral("minuteCombo"))->setCurrentIndex(1);

    w->click("displayEventButton");
    const QJsonDocument document = parse(R"({"dataType":"ranking","name":"A&B = C+D 50% é"})");
    w->postDocument(document);

    const QList<QJsonObject> records = waitForRecords(2);
    QCOMPARE(records.size(), 2);
    QJsonObject publish = records.at(0);
    QJsonObject ranking = records.at(1);
    // Two requests under way at once may reach the site in either order.
    if (publish.value("path").toString() != QLatin1String("/show.php"))
        std::swap(publish, ranking);
    // é is UTF-8 C3 A9 and becomes %C3%A9. Likewise & becomes %26, = becomes %3D, + becomes %2B, %
    // becomes %25, ' becomes %27 and space becomes "+".
    QCOMPARE(publish.value("body").toString().toUtf8(),
             QByteArray("username=Zo%C3%A9+%26+Co%3D1%2B1%25&password=mot+de+passe+%C3%A9%26"
                        "&eventname=Coupe+d%27%C3%A9t%C3%A9+100%25"
                        "&eventdate=2015-01-01+09%3A15%3A00"));
    QCOMPARE(publish.value("fields").toArray(),
             fieldPairs({ "username", name, "password", secret, "eventname", event, "eventdate",
                          "2015-01-01 09:15:00" }));
    QCOMPARE(ranking.value("fields").toArray(),
             fieldPairs({ "username", name, "password", secret, "data",
                          QString::fromUtf8(document.toJson(QJsonDocument::Compact)) }));
    // Only the prefix is fixed here: the data value starts with an encoded "{" (%7B). Its full
    // value is checked through the fields above.
    QVERIFY2(ranking.value("body").toString().startsWith(
                 "username=Zo%C3%A9+%26+Co%3D1%2B1%25&password=mot+de+passe+%C3%A9%26&data=%7B"),
             qPrintable(ranking.value("body").toString()));
}

void tst_RelayRequests::updateAndPublishAreIdentical()
{
    openWindow();
    w->setText("nameEdit", QStringLiteral("Grand Prix"));
    w->click("displayEventButton");
    // The first request is awaited before clicking update, so records.at(0) is the publish and
    // records.at(1) is the update.
    QList<QJsonObject> records = waitForRecords(1);
    w->click("updateButton");
    records = waitForRecords(2);
    QCOMPARE(records.size(), 2);
    for (const char *key : { "method", "path", "content_type", "body" })
        QCOMPARE(records.at(1).value(key), records.at(0).value(key));
    // Each click must log the same publish line, so the update button shows nothing that tells it
    // apart.
    QCOMPARE(w->logLines().count(publishLine), 2);
}

void tst_RelayRequests::withdraw()
{
    openWindow();
    w->setText("usernameEdit", QStringLiteral("club 42"));
    w->setText("passwordEdit", QStringLiteral("s3cret&"));

    LogCapture log;
    w->click("resetEventButton");
    // Unlike publishing, withdrawing prints no debug message.
    QCOMPARE(windowMessages(log), QStringList());
    QCOMPARE(w->logLines(), QStringList { withdrawLine });

    const QList<QJsonObject> records = waitForRecords(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).value("path").toString(), QStringLiteral("/hide.php"));
    QCOMPARE(records.at(0).value("content_type").toString(), formType);
    // The body holds only the account: the space becomes "+" and the "&" becomes %26, so the "&"
    // cannot start a new field.
    QCOMPARE(records.at(0).value("body").toString(),
             QStringLiteral("username=club+42&password=s3cret%26"));
}

void tst_RelayRequests::uploadPage()
{
    UrlCatcher catcher;
    // The upload page is opened in the browser, not posted. The catcher registered for http
    // records the URL instead of launching anything.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
    openWindow();
    const QString name = QStringLiteral("a&b#c%1 é");
    const QString secret = QStringLiteral("p=w+d?x");
    w->setText("usernameEdit", name);
    w->setText("passwordEdit", secret);

    LogCapture log;
    w->click("postPDF");
    // The handler is removed at once so that it does not reach later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.at(0);
    // Never the address from the settings, which points at the stand-in here.
    QCOMPARE(url.toEncoded(),
             defaultBaseAddress().toUtf8()
                 + "/uploadpdf.php?username=a%26b%23c%251+%C3%A9&password=p%3Dw%2Bd%3Fx");
    QVERIFY(url.isValid());
    QVERIFY(!url.hasFragment());
    // Read back the way the page reads its form fields.
    QStringList values;
    // Splitting at "&" works only because the values' own "&" were encoded. "+" is turned back
    // into a space before percent-decoding, so a literal "+" has to arrive as %2B.
    for (const QByteArray &pair : url.query(QUrl::FullyEncoded).toUtf8().split('&')) {
        QByteArray value = pair.mid(pair.indexOf('=') + 1);
        values << QString::fromUtf8(QByteArray::fromPercentEncoding(value.replace('+', ' ')));
    }
    QCOMPARE(values, (QStringList { name, secret }));
    QCOMPARE(windowMessages(log), QStringList());
    QCOMPARE(w->logLines(), QStringList());
}

void tst_RelayRequests::documentDuringPanel()
{
    // A document that arrives while a modal panel is open must be sent at once, not after the
    // panel closes.
    openWindow();
    bool postedInside = false;
    QStringList linesInside;
    // Runs inside the panel's event loop; the document comes as the link would send it, queued.
    w->panels.hold = [] { return true; };
    w->panels.onOpened = [&](DialogBox *) {
        QMetaObject::invokeMethod(&w->window, "processJsonDoc", Qt::QueuedConnection,
                                  Q_ARG(QJsonDocument, parse(R"({"dataType":"position"})")));
        // The outcome is recorded, not asserted here, because a failed QVERIFY inside the lambda
        // would only return from the lambda. It is checked after popup returns.
        postedInside = QTest::qWaitFor([&] { return site->records().size() == 1; }, 10000);
        linesInside = w->logLines();
        // Clearing hold last lets the panel finish only after the checks made while it was open.
        w->panels.hold = nullptr;
    };
    MsgBox::popup(MsgBox::Critical, QStringLiteral("Panneau"), QString(),
                  QStringLiteral("     OK     "), -1);
    QVERIFY(postedInside);
    QCOMPARE(linesInside.value(0), sentLine);
    QCOMPARE(site->records().at(0).value("path").toString(),
             QStringLiteral("/updatepositions.php"));
}

void tst_RelayRequests::siteReachedThroughDesktopProxy()
{
    // The scoring server is reached straight, but an operator behind a proxy reaches the
    // Internet only through it. The scripted site plays that proxy and answers for the site.
    ScriptedSite proxy;
    const QString error = proxy.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ScopedVariable setting("http_proxy", proxy.baseAddress().toUtf8());
    // The stored address is under the reserved .example domain, so the request can succeed only
    // through the proxy.
    storeEntries(QStringLiteral("http://results.kestov.example"), user, password);
    w.reset(new Window);

    w->postDocument(parse(R"({"dataType":"ranking","rows":[]})"));
    // QTRY waits for the reply. The expected lines are the send notice, the reply body, then the
    // site's reply line.
    QTRY_COMPARE(w->logLines(),
                 (QStringList { sentLine, QStringLiteral("OK"),
                                QStringLiteral("Réponse du site web KESTOV: OK") }));
    QCOMPARE(proxy.requests().size(), 1);
    // A proxy is asked for the whole address, where the site itself would be asked for the path.
    QCOMPARE(proxy.requests().at(0).path,
             QByteArray("http://results.kestov.example/updateranking.php"));
    // This is the compact ranking document in form encoding, with { " : , [ ] each
    // percent-encoded.
    QCOMPARE(proxy.requests().at(0).body,
             QByteArray("username=demo&password=demo&data=%7B%22dataType%22%3A%22ranking%22%2C%22"
                        "rows%22%3A%5B%5D%7D"));
    // The local site received nothing, so the only path the request took was through the proxy.
    QCOMPARE(site->records().size(), 0);
}

QTEST_MAIN(tst_RelayRequests)
#include "tst_relayrequests.moc"
