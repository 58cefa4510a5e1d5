// A results site that takes a request and never answers: the request must still end, as a reply
// without status. On its own because it waits for the program's whole transfer time limit.
#include "logcapture.h"
#include "relayfixture.h"

#include <QtTest>

#include <memory>

using namespace relay;

class tst_RelayTimeout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void silentSiteEndsAsUnreachable();
};

void tst_RelayTimeout::initTestCase()
{
    RELAY_SKIP_OUTSIDE_SESSION();
    setApplicationNames();
    clearStoredState();
}

void tst_RelayTimeout::silentSiteEndsAsUnreachable()
{
    Site site;
    site.start({ QStringLiteral("--silent") });
    if (QTest::currentTestFailed())
        return;
    storeEntries(site.baseAddress(), QStringLiteral("demo"), QStringLiteral("demo"));
    Window w;
    LogCapture log;
    w.postDocument(QJsonDocument::fromJson(R"({"dataType":"position"})"));
    QTRY_COMPARE_WITH_TIMEOUT(site.records().size(), 1, 10000);

    // The program gives a transfer 60 seconds; the margin covers a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(
        w.panels.texts(),
        QStringList { "Impossible de sortir sur internet. Vérifiez que cet ordinateur est connecté "
                      "à internet." },
        90000);
    QTRY_VERIFY_WITH_TIMEOUT(w.panels.openPanels().isEmpty(), 5000);
    QCOMPARE(
        w.logLines(),
        (QStringList { "Envoi des données sur internet...",
                       "Les données n'ont pas été postées. Impossible de sortir sur internet." }));
    QCOMPARE(windowMessages(log).mid(1), (QStringList { "\"\"", "Return code:  0" }));
    QCOMPARE(imageOf(w.internetIcon()), failImage());
}

QTEST_MAIN(tst_RelayTimeout)
#include "tst_relaytimeout.moc"
