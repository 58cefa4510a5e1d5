// What three steps of the main window cost, each as a ratio to a floor measured in the same run:
//   connection reports: connectedToServer() then disconnectedFromServer(false), against two lines
//                       of the same kind written with print(), which is what each slot ends in;
//                       the first also saves the host to the settings file, a synced write whose
//                       cost follows the disk under TMPDIR;
//   loss report:        disconnectedFromServer(true), its panel closed from inside its loop at
//                       once, against the same panel opened with MsgBox::popup outside any slot;
//   Tab in a panel:     Tab presses in an open panel, against as many presses of a letter;
//   calendar accepted:  the date button, its calendar accepted at once, against a calendar made,
//                       opened and accepted the same way outside the window.
// The window is the real one, offscreen, in a private session; its slots are reached by name, so
// that the bench builds against any version of the window. Each figure is the best round's cost
// per item. Run it with bench/window/run.sh [BUILD_DIR] [--rounds N].
#include "datepicker.h"
#include "dialogbox.h"
#include "figure.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "programnames.h"
#include "watchdog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr int reportsPerRound = 100;
constexpr int lossesPerRound = 20;
constexpr int pressesPerRound = 300;
constexpr int calendarsPerRound = 5;
// A dialog still open this long after it was due is closed anyway, and the round fails.
constexpr qint64 closeWithinMs = 2000;

// What the window shows until a server is announced, which no one does here.
const QString host = QStringLiteral("127.0.0.1");
const QString port = QStringLiteral("8093");
const QString okText = QStringLiteral("     OK     ");
const QString cancelText = QStringLiteral("   Annuler   ");
const QDate startDate(2015, 1, 1);

QtMessageHandler toolkitHandler = nullptr;
std::atomic<int> notedKeys { 0 };

// The panel notes every key it is given and the slots note each step: all of it goes nowhere, in
// every case alike, so that no case pays for a terminal. Only faults are shown.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Pressing key")))
        ++notedKeys;
    if ((type == QtCriticalMsg || type == QtFatalMsg) && toolkitHandler)
        toolkitHandler(type, context, message);
}

// The newest message panel shown over the window.
QDialog *openPanel(QWidget *window)
{
    QDialog *newest = nullptr;
    for (QObject *child : window->children()) {
        auto *panel = qobject_cast<DialogBox *>(child);
        if (panel && panel->isVisible())
            newest = panel;
    }
    return newest;
}

QDialog *openCalendar()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *picker = qobject_cast<DatePicker *>(widget);
        if (picker && picker->isVisible())
            return picker;
    }
    return nullptr;
}

// Every dialog still shown, over the window or on its own.
void closeEverything(QWidget *window)
{
    QList<QDialog *> open;
    for (QObject *child : window->children()) {
        auto *dialog = qobject_cast<QDialog *>(child);
        if (dialog && dialog->isVisible())
            open << dialog;
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible())
            open << dialog;
    }
    // Newest first: an outer loop can only end after the inner ones.
    for (int i = open.size() - 1; i >= 0; --i)
        open.at(i)->reject();
}

// Closes a dialog from inside its event loop: at the loop's first turn it finds the dialog, does
// what the case does there and accepts or rejects it. A dialog not found within closeWithinMs is
// counted as a fault and whatever is open is closed, so that nothing waits for an operator; the
// case stops at its first fault.
class Closer : public QObject
{
public:
    using Find = std::function<QDialog *()>;
    using Act = std::function<void(QDialog *dialog)>;
    enum Close { Accept, Reject };

    Closer(QWidget *mainWindow, Find finder, Close close, Act action = {})
        : window(mainWindow), find(std::move(finder)), how(close), act(std::move(action))
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] { look(); });
    }

    // Before the call that opens the dialog.
    void arm()
    {
        since.start();
        timer.start();
    }
    // Once it returned; a call that opened nothing leaves the timer running.
    void disarm() { timer.stop(); }

    int closed = 0;
    int faults = 0;

private:
    void look()
    {
        if (QDialog *found = find()) {
            // What the case does may turn the loop: no second look meanwhile.
            timer.stop();
            QPointer<QDialog> dialog(found);
            if (act)
                act(dialog);
            if (dialog && dialog->isVisible()) {
                if (how == Accept)
                    dialog->accept();
                else
                    dialog->reject();
            }
            ++closed;
            return;
        }
        if (since.elapsed() < closeWithinMs)
            return;
        timer.stop();
        ++faults;
        closeEverything(window);
    }

    QWidget *window;
    Find find;
    Close how;
    Act act;
    QTimer timer;
    QElapsedTimer since;
};

struct Case
{
    const char *name;
    Figure figure;
    Figure floor;
};

class WindowBench
{
public:
    explicit WindowBench(MainWindow &mainWindow) : window(mainWindow) { }

    // Shows the window and finds what the cases reach; false, with the reason in fault, when
    // something is missing.
    bool prepare();
    // One round of every case, the floor first in every other round; false once a case could not
    // do what it measures.
    bool round(int number);
    void report(int rounds) const;

    QString fault;

private:
    using Measure = qint64 (WindowBench::*)();

    bool both(Case &measured, int number, int items, Measure figure, Measure floor);
    qint64 failed(const QString &why);
    // The log emptied, so that every measurement starts from the same pane.
    void settle();
    int logLines() const;

    qint64 reportsFigure();
    qint64 reportsFloor();
    // Opens a loss panel lossesPerRound times and closes each at once; open says whether it could.
    qint64 losses(const std::function<bool()> &open);
    qint64 lossFigure();
    qint64 lossFloor();
    qint64 presses(Qt::Key key);
    qint64 tabFigure() { return presses(Qt::Key_Tab); }
    qint64 tabFloor() { return presses(Qt::Key_K); }
    // Opens a calendar calendarsPerRound times and accepts each at once; the last one's day goes to
    // chosen.
    qint64 calendars(const std::function<void()> &open, QDate *chosen);
    qint64 calendarFigure();
    qint64 calendarFloor();

    MainWindow &window;
    const Closer::Find findPanel = [this] { return openPanel(&window); };
    QMetaMethod connected;
    QMetaMethod disconnected;
    QPlainTextEdit *pane = nullptr;
    QPushButton *dateButton = nullptr;
    QDateEdit *dateEdit = nullptr;
    Case reports { "connection reports", {}, {} };
    Case loss { "loss report", {}, {} };
    Case tab { "Tab in a panel", {}, {} };
    Case calendar { "calendar accepted", {}, {} };
};

bool WindowBench::prepare()
{
    // Looked up once, so that finding a slot by its name is no part of the figure.
    const QMetaObject *meta = window.metaObject();
    connected = meta->method(meta->indexOfSlot("connectedToServer()"));
    disconnected = meta->method(meta->indexOfSlot("disconnectedFromServer(bool)"));
    pane = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    dateButton = window.findChild<QPushButton *>(QStringLiteral("dateButton"));
    dateEdit = window.findChild<QDateEdit *>(QStringLiteral("dateEdit"));
    if (!connected.isValid() || !disconnected.isValid() || !pane || !dateButton || !dateEdit) {
        fault = QStringLiteral("the window lacks a slot or a widget that the cases reach");
        return false;
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window)) {
        fault = QStringLiteral("the window did not become active");
        return false;
    }
    // The link and discovery threads settle before the first round.
    QTest::qWait(300);
    return true;
}

bool WindowBench::round(int number)
{
    return both(reports, number, reportsPerRound, &WindowBench::reportsFigure,
                &WindowBench::reportsFloor)
        && both(loss, number, lossesPerRound, &WindowBench::lossFigure, &WindowBench::lossFloor)
        && both(tab, number, pressesPerRound, &WindowBench::tabFigure, &WindowBench::tabFloor)
        && both(calendar, number, calendarsPerRound, &WindowBench::calendarFigure,
                &WindowBench::calendarFloor);
}

bool WindowBench::both(Case &measured, int number, int items, Measure figure, Measure floor)
{
    for (int i = 0; i < 2; ++i) {
        const bool isFloor = (i == 0) == (number % 2 == 1);
        settle();
        const qint64 nanoseconds = (this->*(isFloor ? floor : figure))();
        if (nanoseconds < 0) {
            fault = QStringLiteral("%1, %2: %3")
                        .arg(QLatin1String(measured.name),
                             isFloor ? QStringLiteral("floor") : QStringLiteral("figure"), fault);
            return false;
        }
        (isFloor ? measured.floor : measured.figure).add(nanoseconds, items);
    }
    return true;
}

qint64 WindowBench::failed(const QString &why)
{
    fault = why;
    closeEverything(&window);
    return -1;
}

void WindowBench::settle()
{
    // The log's catch-up and the repaints of the last measurement, then an empty pane: the log
    // keeps every line, and a longer document would make each new line dearer round by round.
    QCoreApplication::processEvents();
    pane->clear();
    QCoreApplication::processEvents();
}

int WindowBench::logLines() const
{
    return pane->document()->isEmpty() ? 0 : pane->document()->blockCount();
}

qint64 WindowBench::reportsFigure()
{
    bool reached = true;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < reportsPerRound; ++i) {
        reached = connected.invoke(&window, Qt::DirectConnection) && reached;
        reached = disconnected.invoke(&window, Qt::DirectConnection, Q_ARG(bool, false)) && reached;
    }
    const qint64 nanoseconds = clock.nsecsElapsed();
    if (!reached)
        return failed(QStringLiteral("a slot could not be called"));
    if (logLines() != 2 * reportsPerRound)
        return failed(
            QStringLiteral("%1 log lines, not %2").arg(logLines()).arg(2 * reportsPerRound));
    return nanoseconds;
}

qint64 WindowBench::reportsFloor()
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < reportsPerRound; ++i) {
        window.print(QStringLiteral("Connecté à %0:%1").arg(host, port));
        window.print(QStringLiteral("Déconnecté de %0:%1...").arg(host, port));
    }
    const qint64 nanoseconds = clock.nsecsElapsed();
    if (logLines() != 2 * reportsPerRound)
        return failed(
            QStringLiteral("%1 log lines, not %2").arg(logLines()).arg(2 * reportsPerRound));
    return nanoseconds;
}

qint64 WindowBench::losses(const std::function<bool()> &open)
{
    Closer closer(&window, findPanel, Closer::Reject);
    bool reached = true;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lossesPerRound && closer.faults == 0; ++i) {
        closer.arm();
        reached = open() && reached;
        closer.disarm();
    }
    const qint64 nanoseconds = clock.nsecsElapsed();
    if (!reached)
        return failed(QStringLiteral("the slot could not be called"));
    if (closer.closed != lossesPerRound || closer.faults > 0)
        return failed(
            QStringLiteral("%1 panels of %2 seen").arg(closer.closed).arg(lossesPerRound));
    return nanoseconds;
}

qint64 WindowBench::lossFigure()
{
    const qint64 nanoseconds = losses(
        [this] { return disconnected.invoke(&window, Qt::DirectConnection, Q_ARG(bool, true)); });
    // The steps after the panel ran, each ending in its line.
    if (nanoseconds >= 0 && logLines() != lossesPerRound)
        return failed(QStringLiteral("%1 log lines, not %2").arg(logLines()).arg(lossesPerRound));
    return nanoseconds;
}

qint64 WindowBench::lossFloor()
{
    return losses([] {
        MsgBox::popup(
            MsgBox::Critical,
            QStringLiteral("La connexion au serveur %0:%1 a été interrompue.").arg(host, port),
            QString(), okText, 0);
        return true;
    });
}

qint64 WindowBench::presses(Qt::Key key)
{
    qint64 nanoseconds = -1;
    QString missed;
    Closer closer(
        &window, findPanel, Closer::Reject, [this, key, &nanoseconds, &missed](QDialog *panel) {
            // Through the window, as the keyboard comes: the key goes to whatever has the focus.
            QWindow *handle = window.windowHandle();
            const int notedBefore = notedKeys;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < pressesPerRound; ++i)
                QTest::keyClick(handle, key);
            nanoseconds = clock.nsecsElapsed();
            QWidget *focus = window.focusWidget();
            if (key == Qt::Key_Tab) {
                if (!qobject_cast<QPushButton *>(focus) || !panel->isAncestorOf(focus))
                    missed = QStringLiteral("the Tab presses left no button of the panel focused");
            } else if (notedKeys - notedBefore != pressesPerRound) {
                missed = QStringLiteral("the panel noted %1 keys of %2")
                             .arg(notedKeys - notedBefore)
                             .arg(pressesPerRound);
            }
        });
    closer.arm();
    MsgBox::popup(MsgBox::Question, QStringLiteral("Publier les résultats de la manche ?"),
                  cancelText, okText, 0);
    closer.disarm();
    if (closer.closed != 1 || closer.faults > 0 || nanoseconds < 0)
        return failed(QStringLiteral("no panel opened"));
    if (!missed.isEmpty())
        return failed(missed);
    return nanoseconds;
}

qint64 WindowBench::calendars(const std::function<void()> &open, QDate *chosen)
{
    Closer closer(&window, openCalendar, Closer::Accept, [chosen](QDialog *dialog) {
        if (auto *picker = qobject_cast<DatePicker *>(dialog))
            *chosen = picker->getSelectedDate();
    });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < calendarsPerRound && closer.faults == 0; ++i) {
        closer.arm();
        open();
        closer.disarm();
    }
    const qint64 nanoseconds = clock.nsecsElapsed();
    if (closer.closed != calendarsPerRound || closer.faults > 0)
        return failed(
            QStringLiteral("%1 calendars of %2 seen").arg(closer.closed).arg(calendarsPerRound));
    return nanoseconds;
}

qint64 WindowBench::calendarFigure()
{
    dateEdit->setDate(startDate);
    QDate chosen;
    const qint64 nanoseconds = calendars([this] { dateButton->click(); }, &chosen);
    if (nanoseconds >= 0 && (chosen == startDate || dateEdit->date() != chosen))
        return failed(
            QStringLiteral("the date field shows %1, not the calendar's %2")
                .arg(dateEdit->date().toString(Qt::ISODate), chosen.toString(Qt::ISODate)));
    return nanoseconds;
}

qint64 WindowBench::calendarFloor()
{
    QDate chosen;
    return calendars(
        [] {
            DatePicker picker(nullptr);
            picker.exec();
        },
        &chosen);
}

void WindowBench::report(int rounds) const
{
    std::printf("best of %d rounds; per item: a report pair, a loss, a key press, a calendar\n",
                rounds);
    std::printf("%-20s %14s %14s %9s\n", "case", "ns/item", "floor ns/item", "÷ floor");
    for (const Case *measured : { &reports, &loss, &tab, &calendar }) {
        const double value = measured->figure.best;
        const double floor = measured->floor.best;
        std::printf("%-20s %14.0f %14.0f %9.2f\n", measured->name, value, floor,
                    floor > 0 ? value / floor : 0.0);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("KESTOV_IN_SESSION") != "1") {
        std::fprintf(stderr,
                     "bench_window builds the whole window, which reaches the desktop's "
                     "secret store: run it through bench/window/run.sh\n");
        return 2;
    }
    // The figures are those of the offscreen platform, whatever the caller's display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of this run's own, even inside a session that names a folder to keep.
    QTemporaryDir config;
    if (!config.isValid()) {
        std::fprintf(stderr, "no settings folder: %s\n", qPrintable(config.errorString()));
        return 2;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    QApplication app(argc, argv);
    // As the program does; they name the settings that the window reads and writes.
    setProgramNames();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("rounds"), QStringLiteral("How many rounds (20)."),
                       QStringLiteral("N"), QStringLiteral("20") });
    parser.process(app);
    bool number = false;
    const int rounds = parser.value(QStringLiteral("rounds")).toInt(&number);
    if (!number || rounds < 1 || rounds > 200) {
        std::fprintf(stderr, "--rounds takes a number from 1 to 200\n");
        return 2;
    }
    toolkitHandler = qInstallMessageHandler(quietHandler);
    Watchdog watchdog(30 + rounds * 5);

    int exitCode = 0;
    MainWindow window;
    WindowBench bench(window);
    QTimer::singleShot(0, &app, [&] {
        bool ok = bench.prepare();
        for (int i = 0; ok && i < rounds; ++i)
            ok = bench.round(i);
        if (ok) {
            bench.report(rounds);
        } else {
            std::fprintf(stderr, "bench_window: %s\n", qPrintable(bench.fault));
            exitCode = 1;
        }
        closeEverything(&window);
        app.quit();
    });
    app.exec();
    return exitCode;
}
