// What one activity-log line costs in the GUI thread: its time stamp, and the line in a shown
// window's log pane, with the pane's own append line by line (as print() did) and through the
// activity log: back to back at 1, 3 and 12 lines per event-loop turn, paced as the relay prints
// at twenty documents a second (CPU time of the thread, the waits left out), and the site's
// answer as the window renders it. The activity log's rows run once on the pane as it lays out
// its lines (one drawn line each, left to right) and once on the pane laid out as before (wrapped
// at its width, each line's direction taken from its text). Every figure is also given as a ratio
// to a floor measured in the same run: for the stamp, reading the system clock; for the pane, the
// same lines put into a document that no view shows. Run it with TZ unset, as on the operator's
// desktop:
//
//   env -u TZ QT_QPA_PLATFORM=offscreen bench/activitylog/bench_activitylog
#include "activitylog.h"
#include "figure.h"
#include "localclock.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

const QString timeFormat = QStringLiteral("hh:mm:ss.zzz");
// A document's line and a reply's two, as the relay prints them.
const QStringList relayLines
    = { QStringLiteral("Envoi des données sur internet..."), QStringLiteral("OK"),
        QStringLiteral("Réponse du site web KESTOV: OK") };
constexpr int turnsPerRound = 20;
constexpr int linesBefore = 300;

enum class Pane {
    Floor,
    OwnAppend,
    OwnAppendNewClock,
    ActivityLog,
    ActivityLogWrapped,
    ActivityLogOldClock,
    Gathered
};

QString oldStamp()
{
    return QTime::currentTime().toString(timeFormat);
}

void endTurn()
{
    // Posted work, then the repaint it asked for.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The floor of every pane figure: the same line put into a document that no view shows.
void appendUnshown(QTextDocument &document, const QString &text)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("12:00:00.000 ") + text);
}

// The pane as it was laid out before the activity log took its layout in hand.
void layOutAsBefore(QPlainTextEdit *pane)
{
    pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextOption option = pane->document()->defaultTextOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    pane->document()->setDefaultTextOption(option);
}

// The program's own form on a plain window of the size an operator gives it, shown, with the
// activity log on its pane, laid out as now or as before.
struct ShownForm
{
    enum Layout { AsNow, AsBefore };

    explicit ShownForm(Layout layout = AsNow)
    {
        ui.setupUi(&window);
        log = new ActivityLog(ui.plainTextEdit);
        if (layout == AsBefore)
            layOutAsBefore(ui.plainTextEdit);
        window.resize(820, 640);
        window.show();
    }

    QMainWindow window;
    Ui_MainWindow ui;
    ActivityLog *log = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Pane)

class bench_ActivityLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void stamp_data();
    void stamp();
    void pane_data();
    void pane();
    void paced_data();
    void paced();
    void answer_data();
    void answer();

private:
    QMap<QString, Figure> figures;
    QStringList order;
    Figure &figure(const QString &name)
    {
        if (!figures.contains(name))
            order << name;
        return figures[name];
    }
};

void bench_ActivityLog::initTestCase()
{
    std::printf("TZ %s\n",
                qEnvironmentVariableIsSet("TZ") ? "set: not the operator's case" : "unset");
}

void bench_ActivityLog::stamp_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("floor: the system clock") << 0;
    QTest::newRow("QTime::currentTime") << 1;
    QTest::newRow("LocalClock::currentMsecsOfDay") << 2;
    QTest::newRow("QTime::currentTime as text") << 3;
    QTest::newRow("LocalClock::currentText") << 4;
}

void bench_ActivityLog::stamp()
{
    QFETCH(int, kind);
    constexpr int calls = 1000;
    Figure &result = figure(QString::fromLatin1(QTest::currentDataTag()));
    qint64 sink = 0;
    QBENCHMARK
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < calls; ++i) {
            switch (kind) {
            case 0:
                sink += LocalClock::systemMsecsSinceEpoch();
                break;
            case 1:
                sink += QTime::currentTime().msecsSinceStartOfDay();
                break;
            case 2:
                sink += LocalClock::currentMsecsOfDay();
                break;
            case 3:
                sink += oldStamp().size();
                break;
            default:
                sink += LocalClock::currentText().size();
                break;
            }
        }
        result.add(clock.nsecsElapsed(), calls);
    }
    QVERIFY(sink != 0);
}

void bench_ActivityLog::pane_data()
{
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<int>("linesPerTurn");

    const struct
    {
        Pane pane;
        const char *name;
    } panes[] = { { Pane::Floor, "floor: a document in no view" },
                  { Pane::OwnAppend, "before: the pane's own append" },
                  { Pane::OwnAppendNewClock, "the pane's own append, new clock" },
                  { Pane::ActivityLogOldClock, "activity log, old clock" },
                  { Pane::ActivityLogWrapped, "activity log, pane wrapped as before" },
                  { Pane::ActivityLog, "after: activity log" },
                  // The lines gathered and appended together: the pane reads them only once
                  // the turn is over, shown for comparison.
                  { Pane::Gathered, "one append per turn (text late)" } };
    for (int lines : { 1, 3, 12 }) {
        for (const auto &entry : panes)
            QTest::addRow("%s, %d per turn", entry.name, lines) << entry.pane << lines;
    }
}

void bench_ActivityLog::pane()
{
    QFETCH(Pane, pane);
    QFETCH(int, linesPerTurn);

    ShownForm form(pane == Pane::ActivityLogWrapped ? ShownForm::AsBefore : ShownForm::AsNow);
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    QPlainTextEdit *logPane = form.ui.plainTextEdit;
    ActivityLog *log = form.log;
    QTextDocument bare;
    QStringList gathered;

    auto print = [&](const QString &text) {
        switch (pane) {
        case Pane::Floor:
            appendUnshown(bare, text);
            break;
        case Pane::OwnAppend:
            logPane->appendPlainText(oldStamp() + QLatin1Char(' ') + text);
            break;
        case Pane::OwnAppendNewClock:
            logPane->appendPlainText(LocalClock::currentText() + QLatin1Char(' ') + text);
            break;
        case Pane::ActivityLogOldClock:
            log->append(oldStamp() + QLatin1Char(' ') + text);
            break;
        case Pane::ActivityLog:
        case Pane::ActivityLogWrapped:
            log->append(LocalClock::currentText() + QLatin1Char(' ') + text);
            break;
        case Pane::Gathered:
            gathered << LocalClock::currentText() + QLatin1Char(' ') + text;
            break;
        }
    };
    auto turn = [&] {
        if (!gathered.isEmpty()) {
            logPane->appendPlainText(gathered.join(QLatin1Char('\n')));
            gathered.clear();
        }
        endTurn();
    };

    // An operator's pane after a while, following the newest line.
    for (int i = 0; i < linesBefore; ++i) {
        print(relayLines.at(i % relayLines.size()));
        if (i % 3 == 2)
            turn();
    }
    turn();

    Figure &result = figure(QString::fromLatin1(QTest::currentDataTag()));
    int next = 0;
    QBENCHMARK
    {
        QElapsedTimer clock;
        clock.start();
        for (int t = 0; t < turnsPerRound; ++t) {
            for (int i = 0; i < linesPerTurn; ++i)
                print(relayLines.at(next++ % relayLines.size()));
            turn();
        }
        result.add(clock.nsecsElapsed(), turnsPerRound * linesPerTurn);
    }
    if (pane != Pane::Floor) {
        QScrollBar *bar = logPane->verticalScrollBar();
        QVERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    }
}

void bench_ActivityLog::paced_data()
{
    // 0 the pane's own append, 1 the activity log, 2 a document in no view.
    QTest::addColumn<int>("variant");
    QTest::newRow("paced: floor, a document in no view") << 2;
    QTest::newRow("paced: before, the pane's own append") << 0;
    QTest::newRow("paced: after, activity log") << 1;
}

void bench_ActivityLog::paced()
{
    QFETCH(int, variant);
    ShownForm form;
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    QPlainTextEdit *logPane = form.ui.plainTextEdit;
    ActivityLog *log = form.log;
    QTextDocument bare;
    auto print = [&](const QString &text) {
        if (variant == 2)
            appendUnshown(bare, text);
        else if (variant == 0)
            logPane->appendPlainText(oldStamp() + QLatin1Char(' ') + text);
        else
            log->append(LocalClock::currentText() + QLatin1Char(' ') + text);
    };
    for (int i = 0; i < linesBefore; ++i)
        print(relayLines.at(i % relayLines.size()));
    QTest::qWait(50);

    // Twenty documents a second, each answered two milliseconds later; the thread's own clock
    // leaves out the waits.
    constexpr int documents = 40;
    Figure &result = figure(QString::fromLatin1(QTest::currentDataTag()));
    QBENCHMARK_ONCE
    {
        QEventLoop loop;
        for (int d = 0; d < documents; ++d) {
            QTimer::singleShot(50 * d, Qt::PreciseTimer, &form.window, [&] { print(relayLines.at(0)); });
            QTimer::singleShot(50 * d + 2, Qt::PreciseTimer, &form.window, [&] {
                print(relayLines.at(1));
                print(relayLines.at(2));
            });
        }
        QTimer::singleShot(50 * documents + 100, &loop, &QEventLoop::quit);
        timespec start;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        loop.exec();
        timespec end;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        result.add((end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec),
                   documents * 3);
    }
}

void bench_ActivityLog::answer_data()
{
    // 0 a document in no view, 1 the window's rendering on the pane laid out as before, 2 the
    // window's rendering on the pane as it is.
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("body");

    QString page;
    for (int i = 0; page.size() < 2000; ++i)
        page += QStringLiteral("<p>Ligne %1 de la page d'erreur du mandataire</p>\r\n").arg(i);
    const struct
    {
        const char *name;
        QString body;
    } bodies[] = { { "short answer", QStringLiteral("OK") },
                   { "error page of 2 KB", page } };
    for (const auto &entry : bodies) {
        QTest::addRow("answer, %s: floor, a document in no view", entry.name) << 0 << entry.body;
        QTest::addRow("answer, %s: before, pane wrapped", entry.name) << 1 << entry.body;
        QTest::addRow("answer, %s: after, one drawn line each", entry.name) << 2 << entry.body;
    }
}

void bench_ActivityLog::answer()
{
    QFETCH(int, variant);
    QFETCH(QString, body);
    ShownForm form(variant == 1 ? ShownForm::AsBefore : ShownForm::AsNow);
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    ActivityLog *log = form.log;
    QTextDocument bare;
    auto print = [&](const QString &text) {
        if (variant == 0)
            appendUnshown(bare, text);
        else
            log->append(LocalClock::currentText() + QLatin1Char(' ') + text);
    };
    for (int i = 0; i < linesBefore; ++i)
        print(relayLines.at(i % relayLines.size()));
    endTurn();

    // One answer a turn, as the replies come, rendered as the window renders it.
    constexpr int answers = 10;
    Figure &result = figure(QString::fromLatin1(QTest::currentDataTag()));
    QBENCHMARK
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < answers; ++i) {
            print(variant == 0 ? body : ActivityLog::outsideText(body));
            endTurn();
        }
        result.add(clock.nsecsElapsed(), answers);
    }
}

void bench_ActivityLog::cleanupTestCase()
{
    // Each figure against the floor of its group: the stamps against the clock, each pane row
    // against the document in no view with as many lines per turn.
    std::printf("\n%-58s %12s %10s\n", "per line or call", "microseconds", "÷ floor");
    for (const QString &name : order) {
        QString floorName;
        if (name.startsWith(QLatin1String("answer"))) {
            floorName = name.left(name.indexOf(QLatin1String(": ")))
                + QStringLiteral(": floor, a document in no view");
        } else if (name.startsWith(QLatin1String("paced"))) {
            floorName = QStringLiteral("paced: floor, a document in no view");
        } else if (name.contains(QLatin1String("per turn"))) {
            floorName = QStringLiteral("floor: a document in no view")
                + name.mid(name.lastIndexOf(QLatin1String(", ")));
        } else {
            floorName = QStringLiteral("floor: the system clock");
        }
        const double floor = figures.value(floorName).best;
        const double value = figures.value(name).best;
        std::printf("%-58s %12.3f %10.2f\n", qPrintable(name), value / 1000.0,
                    floor > 0 ? value / floor : 0.0);
    }
}

QTEST_MAIN(bench_ActivityLog)
#include "bench_activitylog.moc"
