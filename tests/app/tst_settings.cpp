// The operator's entries between runs: loading at start, saving when the event is published, the
// password's move into the secret store, unusual stored values, stores that fail, and the calendar
// of the date button. What is saved is read back by a fresh copy of this program (--child), since
// settings written in a process are served from its own cache.
#include "datepicker.h"
#include "dialogbox.h"
#include "keyringlock.h"
#include "mainwindow.h"
#include "scriptedsite.h"
#include "secretstore.h"
#include "siteaddress.h"
#include "ui_mainwindow.h"
#include "windowtesting.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace windowtesting;

namespace {

const char childSwitch[] = "--child";
// Nothing listens there, so a publish request fails at once and its failure panel opens.
const QString deadSite = QStringLiteral("http://127.0.0.1:1");

enum Step { ClickDay, PressOk, PressCancel, PressEscape };

// What stands in the way of the settings file once the window has started.
enum InTheWay { NothingInTheWay, FolderIsFile, FileIsFolder };

// The row of a test that this copy runs for a parent, in a session of its own.
const char ownSessionSwitch[] = "--own-session";
bool inOwnSession = false;

const QString passwordNotRead = QStringLiteral(
    "Impossible de lire le mot de passe dans le trousseau de clés du bureau. Vérifiez-le avant de "
    "publier.");
const QString passwordNotKept = QStringLiteral("Impossible de garder le mot de passe dans le "
                                               "trousseau de clés du bureau. Il faudra le taper de "
                                               "nouveau au prochain démarrage.");
const QString entriesNotRead = QStringLiteral(
    "Impossible de lire les saisies gardées dans les réglages. Vérifiez-les avant de publier.");
const QString entriesNotKept = QStringLiteral(
    "Impossible de garder les saisies dans les réglages. Il faudra les taper de nouveau au "
    "prochain démarrage.");

using Fields = QMap<QString, QStringList>;

void writeFields(MainWindow &window)
{
    const auto line = [](const char *key, const QString &value) {
        std::printf("%s=%s\n", key, value.toUtf8().constData());
    };
    line("username", widget<QLineEdit>(&window, "usernameEdit")->text());
    line("password", widget<QLineEdit>(&window, "passwordEdit")->text());
    line("eventname", widget<QLineEdit>(&window, "nameEdit")->text());
    line("date", widget<QDateEdit>(&window, "dateEdit")->date().toString(Qt::ISODate));
    line("hour", widget<QComboBox>(&window, "hourCombo")->currentText());
    line("minute", widget<QComboBox>(&window, "minuteCombo")->currentText());
    line("address", widget<QLineEdit>(&window, "addressEdit")->text());
    std::fflush(stdout);
}

// Replaces the field's text key by key, as the operator does: only that counts as an edit.
void typeInto(QLineEdit *edit, const QString &text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Presses "  Afficher  ", which saves the entries, and closes the failure panel of its request.
// Returns false when no panel came and went within the bound.
bool publishToDeadSite(MainWindow &window)
{
    PanelWatcher watcher(&window);
    widget<QPushButton>(&window, "displayEventButton")->click();
    for (int i = 0; i < 2000; ++i) {
        if (!watcher.opened.isEmpty() && openPanels(&window).isEmpty())
            return true;
        QTest::qWait(10);
    }
    return false;
}

// "show": the form as a new start fills it. "save <password>": the same, then the password typed,
// the entries saved, every critical message of the save and the activity log.
// "keep <password>": only puts the password into the secret store.
int runChild(const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("keep")) {
        const SecretStore::StoreResult result = SecretStore::store(arguments.value(1));
        std::printf("kept=%s\n", result.stored ? "true" : result.errorText.toUtf8().constData());
        return 0;
    }
    MainWindow window;
    window.show();
    writeFields(window);
    if (arguments.value(0) != QLatin1String("save"))
        return 0;

    typeInto(widget<QLineEdit>(&window, "passwordEdit"), arguments.value(1));
    LogCapture log;
    const bool published = publishToDeadSite(window);
    for (const LogEntry &entry : log.entries()) {
        if (entry.type == QtCriticalMsg)
            std::printf("critical=%s\n", entry.text.toUtf8().constData());
    }
    std::printf("published=%s\n", published ? "true" : "false");
    for (const QString &line : activityLines(&window))
        std::printf("activity=%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    Fields fields;
    QByteArray output;
};

// Runs this program with the arguments as they stand; with a program, through it: the program's
// arguments, then this program's path and the arguments.
ChildRun runSelf(const QStringList &arguments, const QProcessEnvironment &environment,
                 const QString &program = QString(), const QStringList &programArguments = {},
                 int timeoutMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (program.isEmpty())
        process.start(QCoreApplication::applicationFilePath(), arguments);
    else
        process.start(program,
                      programArguments + QStringList { QCoreApplication::applicationFilePath() }
                          + arguments);
    ChildRun run;
    // Well below the bus's own 25-second call timeout: a start that waits for a secret store
    // that is not there does not finish in time.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = process.readAllStandardOutput();
    for (const QByteArray &line : run.output.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            run.fields[QString::fromUtf8(line.left(equals))]
                << QString::fromUtf8(line.mid(equals + 1));
    }
    run.output += process.readAllStandardError();
    return run;
}

ChildRun runChildProcess(const QStringList &arguments,
                         const QProcessEnvironment &environment
                         = QProcessEnvironment::systemEnvironment(),
                         const QString &program = QString(),
                         const QStringList &programArguments = {}, int timeoutMs = 20000)
{
    return runSelf(QStringList { QString::fromLatin1(childSwitch) } + arguments, environment,
                   program, programArguments, timeoutMs);
}

// For a child that locks the keyring: a session and keyring of its own, since locking the shared
// one would disturb the other tests, and no display, so that no unlock prompt can show. The
// settings stay this test's. Returns the program and its arguments that start the session, or
// nothing when this machine cannot.
QStringList ownSessionCommand(QProcessEnvironment *environment)
{
    const QByteArray sourceDir = qgetenv("KESTOV_SOURCE_DIR");
    const QString setsid = QStandardPaths::findExecutable(QStringLiteral("setsid"));
    if (sourceDir.isEmpty() || setsid.isEmpty())
        return {};
    *environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "KESTOV_IN_SESSION", "DISPLAY", "WAYLAND_DISPLAY" })
        environment->remove(QString::fromLatin1(name));
    environment->insert(QStringLiteral("KESTOV_CONFIG_HOME"),
                        qEnvironmentVariable("XDG_CONFIG_HOME"));
    // Its own process group, so the session script's clean-up cannot reach this test.
    return { setsid, QString::fromUtf8(sourceDir) + QStringLiteral("/scripts/with-session.sh") };
}

QString settingsFileText()
{
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool fileHasPasswordKey()
{
    static const QRegularExpression key(QStringLiteral("^password="),
                                        QRegularExpression::MultilineOption);
    return settingsFileText().contains(key);
}

void writeSettings(const QVariantMap &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// The file as it is on disk: opening the settings in this process could write changes that an
// earlier refusal left waiting in the toolkit's cache of the file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Something in the way of the settings that stops root too, since permission bits do not: a file
// where a folder should be, or a folder where a file should be. What stood there is moved aside
// and comes back when the obstacle goes.
class Obstacle
{
public:
    ~Obstacle() { remove(); }

    QString place(const QString &at, bool folder)
    {
        path = at;
        isFolder = folder;
        if (QFileInfo::exists(path) && !QDir().rename(path, aside()))
            return QStringLiteral("Cannot move aside ") + path;
        const bool made = folder ? QDir().mkdir(path) : writeFile(path, "in the way\n");
        return made ? QString() : QStringLiteral("Cannot make ") + path;
    }

    QString remove()
    {
        if (path.isEmpty())
            return QString();
        const bool removed = isFolder ? QDir().rmdir(path) : QFile::remove(path);
        if (!removed || (QFileInfo::exists(aside()) && !QDir().rename(aside(), path)))
            return QStringLiteral("Cannot put back ") + path;
        path.clear();
        return QString();
    }

private:
    QString aside() const { return path + QStringLiteral(".aside"); }

    QString path;
    bool isFolder = false;
};

QDate formDate()
{
    QMainWindow plain;
    Ui_MainWindow form;
    form.setupUi(&plain);
    return form.dateEdit->date();
}

// The cell of day 15 of the month shown: it shows once only, always in that month.
QModelIndex dayFifteen(QCalendarWidget *calendar, QTableView *view)
{
    const int firstRow
        = calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int firstColumn
        = calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    QAbstractItemModel *model = view->model();
    for (int row = firstRow; row < model->rowCount(); ++row) {
        for (int column = firstColumn; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            if (index.data().toString() == QLatin1String("15"))
                return index;
        }
    }
    return QModelIndex();
}

// The calendar dialogs on screen, oldest first.
QList<DatePicker *> shownCalendars()
{
    QList<DatePicker *> shown;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *picker = qobject_cast<DatePicker *>(top);
        if (picker && picker->isVisible())
            shown << picker;
    }
    return shown;
}

// Runs the steps in the calendar dialog once it is open. Returns false when a step could not be
// taken or the dialog was still open after the last one (it is then rejected).
bool actInCalendar(const QList<int> &steps)
{
    DatePicker *picker = nullptr;
    for (int i = 0; i < 500 && !picker; ++i) {
        const QList<DatePicker *> shown = shownCalendars();
        if (!shown.isEmpty())
            picker = shown.last();
        else
            QTest::qWait(10);
    }
    if (!picker)
        return false;
    auto *calendar = widget<QCalendarWidget>(picker, "calendarWidget");
    auto *view = calendar->findChild<QTableView *>();
    auto *buttons = widget<QDialogButtonBox>(picker, "buttonBox");
    bool done = true;
    for (int step : steps) {
        switch (step) {
        case ClickDay: {
            const QModelIndex index = dayFifteen(calendar, view);
            done = done && index.isValid();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->visualRect(index).center());
            break;
        }
        case PressOk:
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            break;
        case PressCancel:
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            break;
        case PressEscape:
            QTest::keyClick(picker->focusWidget() ? picker->focusWidget() : picker, Qt::Key_Escape);
            break;
        }
    }
    if (picker->isVisible()) {
        picker->reject();
        return false;
    }
    return done;
}

// Selects the day, as the keyboard would, and presses OK.
void acceptDay(DatePicker *picker, const QDate &day)
{
    widget<QCalendarWidget>(picker, "calendarWidget")->setSelectedDate(day);
    QTest::mouseClick(widget<QDialogButtonBox>(picker, "buttonBox")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStart();
    void saveAndReload_data();
    void saveAndReload();
    void passwordKeyFromEarlierRuns_data();
    void passwordKeyFromEarlierRuns();
    void unusualValues_data();
    void unusualValues();
    void calendar_data();
    void calendar();
    void calendarUnderPanels();
    void secretStoreUnavailable_data();
    void secretStoreUnavailable();
    void nothingLostSilently_data();
    void nothingLostSilently();

private:
    void openWindow();
    QLineEdit *edit(const char *name) const { return widget<QLineEdit>(window.get(), name); }
    QComboBox *combo(const char *name) const { return widget<QComboBox>(window.get(), name); }
    QDateEdit *dateEdit() const { return widget<QDateEdit>(window.get(), "dateEdit"); }

    std::unique_ptr<LogCapture> log;
    std::unique_ptr<MainWindow> window;
};

void tst_Settings::initTestCase()
{
    // Every test empties the settings: never those of the operator's own account.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QSKIP("Run through ctest, which gives each test a settings folder of its own");
}

void tst_Settings::init()
{
    const QString error = resetStores();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    log = std::make_unique<LogCapture>();
}

void tst_Settings::cleanup()
{
    window.reset();
    log.reset();
}

void tst_Settings::openWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
}

void tst_Settings::firstStart()
{
    openWindow();

    QCOMPARE(edit("usernameEdit")->text(), QString());
    QCOMPARE(edit("passwordEdit")->text(), QString());
    QCOMPARE(edit("nameEdit")->text(), QString());
    QCOMPARE(dateEdit()->date(), QDate(2015, 1, 1));
    QCOMPARE(combo("hourCombo")->currentText(), QStringLiteral("09"));
    QCOMPARE(combo("minuteCombo")->currentText(), QStringLiteral("00"));
    QCOMPARE(edit("addressEdit")->text(), defaultBaseAddress());
    // Starting writes nothing.
    QVERIFY(QSettings().allKeys().isEmpty());
}

void tst_Settings::saveAndReload_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("eventname");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("minuteText");

    QTest::newRow("afternoon start")
        << QStringLiteral("Jeanne d'Été") << QStringLiteral(" m&t=de %1 passe ")
        << QStringLiteral("Tir à l'arc, 2e manche") << QDate(2024, 7, 14) << 14 << 2
        << QStringLiteral("30");
    // Saved over a password that the store held before.
    QTest::newRow("empty texts") << QString() << QString() << QString() << QDate(2014, 1, 1) << 0
                                 << 3 << QStringLiteral("45");
}

void tst_Settings::saveAndReload()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, eventname);
    QFETCH(QDate, date);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, minuteText);
    if (!realSecretStore())
        QSKIP("The password goes through the secret store: run under scripts/with-session.sh");

    const SecretStore::StoreResult earlier = SecretStore::store(QStringLiteral("earlier"));
    QVERIFY2(earlier.stored, qPrintable(earlier.errorText));
    writeSettings({ { QStringLiteral("address"), deadSite } });
    openWindow();
    QCOMPARE(edit("passwordEdit")->text(), QStringLiteral("earlier"));
    edit("usernameEdit")->setText(username);
    edit("passwordEdit")->setText(password);
    edit("nameEdit")->setText(eventname);
    dateEdit()->setDate(date);
    combo("hourCombo")->setCurrentIndex(hour);
    combo("minuteCombo")->setCurrentIndex(minute);

    QVERIFY2(publishToDeadSite(*window), "No failure panel for the publish request");
    window.reset();

    {
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("hour")), QVariant(hour));
        QCOMPARE(settings.value(QStringLiteral("minute")), QVariant(minute));
        QCOMPARE(settings.value(QStringLiteral("date")), QVariant(date));
    }
    QVERIFY2(!fileHasPasswordKey(), qPrintable(settingsFileText()));

    const ChildRun run = runChildProcess({ QStringLiteral("show") });
    QVERIFY2(run.finished, run.output.constData());
    const Fields expected {
        { QStringLiteral("username"), { username } },
        { QStringLiteral("password"), { password } },
        { QStringLiteral("eventname"), { eventname } },
        { QStringLiteral("date"), { date.toString(Qt::ISODate) } },
        { QStringLiteral("hour"), { QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) } },
        { QStringLiteral("minute"), { minuteText } },
        { QStringLiteral("address"), { deadSite } },
    };
    QCOMPARE(run.fields, expected);
}

void tst_Settings::passwordKeyFromEarlierRuns_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("keyAfterStart");

    QTest::newRow("store empty: the key is shown and stays")
        << QString() << QStringLiteral("alt") << true;
    QTest::newRow("store holds one: it wins, the key goes")
        << QStringLiteral("neu") << QStringLiteral("neu") << false;
}

void tst_Settings::passwordKeyFromEarlierRuns()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(bool, keyAfterStart);
    if (!realSecretStore())
        QSKIP("Uses the secret store: run under scripts/with-session.sh");

    if (!stored.isEmpty()) {
        const SecretStore::StoreResult result = SecretStore::store(stored);
        QVERIFY2(result.stored, qPrintable(result.errorText));
    }
    writeSettings({ { QStringLiteral("password"), QStringLiteral("alt") },
                    { QStringLiteral("address"), deadSite } });

    openWindow();
    QCOMPARE(edit("passwordEdit")->text(), shown);
    QCOMPARE(QSettings().contains(QStringLiteral("password")), keyAfterStart);

    QVERIFY2(publishToDeadSite(*window), "No failure panel for the publish request");
    const SecretStore::LookupResult result = SecretStore::lookup();
    QVERIFY2(result.status == SecretStore::Status::Found, qPrintable(result.errorText));
    QCOMPARE(result.password, shown);
    QVERIFY2(!fileHasPasswordKey(), qPrintable(settingsFileText()));
}

void tst_Settings::unusualValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QDate>("date"); // null: the form's own date
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");

    const QDate byDefault(2015, 1, 1);
    QTest::newRow("date not a date")
        << QStringLiteral("date") << QVariant(QStringLiteral("garbage")) << QDate() << 9 << 0;
    QTest::newRow("hour beyond the last")
        << QStringLiteral("hour") << QVariant(30) << byDefault << -1 << 0;
    // What the save of the row above writes, read again.
    QTest::newRow("hour -1") << QStringLiteral("hour") << QVariant(-1) << byDefault << -1 << 0;
    QTest::newRow("minute beyond the last")
        << QStringLiteral("minute") << QVariant(4) << byDefault << 9 << -1;
    QTest::newRow("hour not a number")
        << QStringLiteral("hour") << QVariant(QStringLiteral("x")) << byDefault << 0 << 0;
}

void tst_Settings::unusualValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QDate, date);
    QFETCH(int, hour);
    QFETCH(int, minute);
    if (date.isNull())
        date = formDate();

    writeSettings({ { key, value }, { QStringLiteral("address"), deadSite } });
    openWindow();

    QCOMPARE(dateEdit()->date(), date);
    QCOMPARE(combo("hourCombo")->currentIndex(), hour);
    QCOMPARE(combo("minuteCombo")->currentIndex(), minute);
    if (hour < 0)
        QCOMPARE(combo("hourCombo")->currentText(), QString());

    QVERIFY2(publishToDeadSite(*window), "No failure panel for the publish request");
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("hour")), QVariant(hour));
    QCOMPARE(settings.value(QStringLiteral("minute")), QVariant(minute));
    QCOMPARE(settings.value(QStringLiteral("date")), QVariant(date));
}

void tst_Settings::calendar_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("clicked"); // the calendar's selection: day 15, or else today

    QTest::newRow("day clicked, OK") << QList<int> { ClickDay, PressOk } << true << true;
    QTest::newRow("day clicked twice") << QList<int> { ClickDay, ClickDay } << true << true;
    QTest::newRow("OK without a click") << QList<int> { PressOk } << true << false;
    QTest::newRow("day clicked, Cancel") << QList<int> { ClickDay, PressCancel } << false << true;
    QTest::newRow("Escape") << QList<int> { PressEscape } << false << false;
}

void tst_Settings::calendar()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, accepted);
    QFETCH(bool, clicked);

    openWindow();
    const QDate before = dateEdit()->date();
    const QDate today = QDate::currentDate();
    const QDate selected = clicked ? QDate(today.year(), today.month(), 15) : today;

    bool acted = false;
    QTimer::singleShot(0, window.get(), [&] { acted = actInCalendar(steps); });
    widget<QPushButton>(window.get(), "dateButton")->click();

    QVERIFY2(acted, "The calendar did not open, or did not close after the last step");
    QCOMPARE(dateEdit()->date(), accepted ? selected : before);
    const QString line = QStringLiteral("QDate(\"%1\")").arg(selected.toString(Qt::ISODate));
    QVERIFY2(log->texts().contains(line), qPrintable(log->texts().join(QLatin1Char('\n'))));
    // The chosen date stays in the form until the next save.
    QVERIFY(!QSettings().contains(QStringLiteral("date")));
}

void tst_Settings::calendarUnderPanels()
{
    // Two posts fail while the first calendar is open; their panels open inside its event loop,
    // so its wait ends only once both are closed, after a second calendar has come and gone.
    ScriptedSite site;
    const QString error = site.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    site.script = [](int number) {
        return number < 2 ? ScriptedSite::Answer::Unauthorized : ScriptedSite::Answer::Ok;
    };
    writeSettings({ { QStringLiteral("address"), site.baseAddress() } });
    openWindow();
    const QDate first(2030, 5, 6);
    const QDate second(2031, 7, 8);

    enum Stage { FirstCalendar, TwoPanels, InnerClosed, SecondCalendar, SecondAccepted, Done };
    Stage stage = FirstCalendar;
    QPointer<DatePicker> firstPicker;
    QDate fieldAfterSecond;
    int ticks = 0;
    QTimer script;
    script.setInterval(10);
    connect(&script, &QTimer::timeout, [&] {
        const QList<DatePicker *> calendars = shownCalendars();
        const QList<DialogBox *> panels = openPanels(window.get());
        if (++ticks > 2000) {
            // Whatever is still open goes, so that the test cannot wait in it.
            for (DatePicker *picker : calendars)
                picker->reject();
            for (DialogBox *panel : panels)
                panel->reject();
            return;
        }
        switch (stage) {
        case FirstCalendar:
            if (calendars.size() != 1)
                return;
            firstPicker = calendars.first();
            for (int i = 0; i < 2; ++i)
                QMetaObject::invokeMethod(
                    window.get(), "processJsonDoc", Qt::QueuedConnection,
                    Q_ARG(QJsonDocument,
                          QJsonDocument::fromJson(R"({"dataType":"ranking","rows":[]})")));
            stage = TwoPanels;
            return;
        case TwoPanels:
            if (panels.size() != 2 || !firstPicker)
                return;
            acceptDay(firstPicker, first);
            QTest::mouseClick(widget<QPushButton>(panels.last(), "okButton"), Qt::LeftButton);
            stage = InnerClosed;
            return;
        case InnerClosed:
            if (panels.size() != 1 || !calendars.isEmpty())
                return;
            // Queued: the second calendar's event loop must not run inside this timer's call.
            QMetaObject::invokeMethod(widget<QPushButton>(window.get(), "dateButton"), "click",
                                      Qt::QueuedConnection);
            stage = SecondCalendar;
            return;
        case SecondCalendar:
            if (calendars.size() != 1 || calendars.first() == firstPicker)
                return;
            acceptDay(calendars.first(), second);
            stage = SecondAccepted;
            return;
        case SecondAccepted:
            if (!calendars.isEmpty() || panels.size() != 1)
                return;
            fieldAfterSecond = dateEdit()->date();
            QTest::mouseClick(widget<QPushButton>(panels.first(), "okButton"), Qt::LeftButton);
            stage = Done;
            return;
        case Done:
            return;
        }
    });
    script.start();
    widget<QPushButton>(window.get(), "dateButton")->click();
    script.stop();

    QCOMPARE(int(stage), int(Done));
    QCOMPARE(fieldAfterSecond, second);
    QCOMPARE(dateEdit()->date(), second);
    widget<QPushButton>(window.get(), "updateButton")->click();
    QTRY_COMPARE(site.requests().size(), 3);
    QCOMPARE(site.requests().at(2).path, QByteArray("/show.php"));
    QVERIFY2(site.requests().at(2).body.endsWith("&eventdate=2031-07-08+09%3A00%3A00"),
             site.requests().at(2).body.constData());
    QCOMPARE(QSettings().value(QStringLiteral("date")).toDate(), second);
}

void tst_Settings::secretStoreUnavailable_data()
{
    QTest::addColumn<bool>("locked"); // or else no provider on the bus at all

    QTest::newRow("no provider") << false;
    QTest::newRow("locked collection") << true;
}

void tst_Settings::secretStoreUnavailable()
{
    QFETCH(bool, locked);

    writeSettings({ { QStringLiteral("password"), QStringLiteral("alt") },
                    { QStringLiteral("address"), deadSite } });
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ChildRun run;
    if (locked) {
        const QStringList session = ownSessionCommand(&environment);
        if (session.isEmpty())
            QSKIP("Needs KESTOV_SOURCE_DIR (run through ctest) and setsid");
        // A password in the child's own keyring, then locked.
        const QString script = QStringLiteral(
            "\"$0\" --child keep kept && "
            "gdbus call --session --dest org.freedesktop.secrets "
            "--object-path /org/freedesktop/secrets "
            "--method org.freedesktop.Secret.Service.Lock "
            "\"[objectpath '/org/freedesktop/secrets/collection/login']\" >/dev/null && "
            "exec \"$0\" \"$@\"");
        run = runChildProcess(
            { QStringLiteral("save"), QStringLiteral("typed-new") }, environment, session.at(0),
            session.mid(1) + QStringList { QStringLiteral("bash"), QStringLiteral("-c"), script },
            45000);
        QVERIFY2(run.fields.value(QStringLiteral("kept")) == QStringList { QStringLiteral("true") },
                 run.output.constData());
    } else {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        run = runChildProcess({ QStringLiteral("save"), QStringLiteral("typed-new") }, environment);
    }

    QVERIFY2(run.finished, run.output.constData());
    QCOMPARE(run.fields.value(QStringLiteral("password")), QStringList { QStringLiteral("alt") });
    QCOMPARE(run.fields.value(QStringLiteral("published")), QStringList { QStringLiteral("true") });
    const QStringList critical = run.fields.value(QStringLiteral("critical"));
    const QString prefix = QStringLiteral("Cannot store the password in the secret store: \"");
    QVERIFY2(critical.size() == 1 && critical.at(0).startsWith(prefix)
                 && critical.at(0).endsWith(QLatin1Char('"'))
                 && critical.at(0).size() > prefix.size() + 1,
             run.output.constData());
    // The operator is told once at start and once at the save, each in one line.
    const QStringList activity = run.fields.value(QStringLiteral("activity"));
    const QString notRead = QStringLiteral("Impossible de lire le mot de passe dans le trousseau "
                                           "de clés du bureau. Vérifiez-le avant de publier.");
    const QString notKept = QStringLiteral(
        "Impossible de garder le mot de passe dans le trousseau de clés du bureau. Il faudra le "
        "taper de nouveau au prochain démarrage.");
    QVERIFY2(activity.count(notRead) == 1 && activity.count(notKept) == 1
                 && activity.indexOf(notRead) < activity.indexOf(notKept),
             run.output.constData());
    // The old key stays until the store holds the password; the new one is written nowhere.
    const QString text = settingsFileText();
    QVERIFY2(text.contains(QStringLiteral("\npassword=alt\n")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("typed-new")), qPrintable(text));
}

void tst_Settings::nothingLostSilently_data()
{
    QTest::addColumn<bool>("locked"); // the login collection, while the window starts
    QTest::addColumn<QString>("oldKey"); // a "password" key of an earlier run; null: none
    QTest::addColumn<QByteArray>("lines"); // the rest of the file, after the address and old key
    QTest::addColumn<int>("inTheWay"); // InTheWay, after the start
    QTest::addColumn<QString>("typed"); // typed into the password field; null: left untouched
    QTest::addColumn<QString>("shown"); // the password field at start
    QTest::addColumn<QStringList>("entries"); // the user name and event name at start
    QTest::addColumn<QString>("stored"); // the secret store after the publish
    QTest::addColumn<bool>("keyKept"); // the old key still in the settings file
    QTest::addColumn<QStringList>("told"); // the activity log's lines of failure, each once
    QTest::addColumn<QStringList>("critical"); // how the critical messages begin, in order

    const QString notFound = QStringLiteral("Cannot read the password from the secret store:");
    const QString notWritten = QStringLiteral("Cannot write the settings to");
    const QString notLoaded = QStringLiteral("Cannot read the settings from");
    const QStringList none { QString(), QString() };
    const QString jeanne = QStringLiteral("jeanne");
    const QString finale = QStringLiteral("Finale");
    QTest::newRow("locked at start, field empty")
        << true << QString() << QByteArray() << int(NothingInTheWay) << QString() << QString()
        << none << QStringLiteral("kept") << false << QStringList { passwordNotRead }
        << QStringList { notFound };
    QTest::newRow("locked at start, old key in the field")
        << true << QStringLiteral("alt") << QByteArray() << int(NothingInTheWay) << QString()
        << QStringLiteral("alt") << none << QStringLiteral("kept") << true
        << QStringList { passwordNotRead } << QStringList { notFound };
    QTest::newRow("locked at start, typed since")
        << true << QStringLiteral("alt") << QByteArray() << int(NothingInTheWay)
        << QStringLiteral("neu") << QStringLiteral("alt") << none << QStringLiteral("neu") << false
        << QStringList { passwordNotRead } << QStringList { notFound };
    // The folder goes after the start, as a disk fills up during the day.
    QTest::newRow("settings folder is a file")
        << false << QString() << QByteArray() << int(FolderIsFile) << QStringLiteral("neu")
        << QStringLiteral("kept") << none << QStringLiteral("neu") << false
        << QStringList { entriesNotKept } << QStringList { notWritten };
    QTest::newRow("settings file is a folder")
        << false << QString() << QByteArray() << int(FileIsFolder) << QStringLiteral("neu")
        << QStringLiteral("kept") << none << QStringLiteral("neu") << false
        << QStringList { entriesNotRead, entriesNotKept } << QStringList { notLoaded, notWritten };
    // What can be read of a malformed file is shown; the save writes it anew.
    QTest::newRow("section header unclosed")
        << false << QString() << QByteArray("[unclosed\n") << int(NothingInTheWay) << QString()
        << QStringLiteral("kept") << none << QStringLiteral("kept") << false
        << QStringList { entriesNotRead } << QStringList { notLoaded };
    QTest::newRow("line of the section without =")
        << false << QString() << QByteArray("username=jeanne\neventname Finale\n")
        << int(NothingInTheWay) << QString() << QStringLiteral("kept")
        << QStringList { jeanne, QString() } << QStringLiteral("kept") << false
        << QStringList { entriesNotRead } << QStringList { notLoaded };
    QTest::newRow("stray word between two good keys")
        << false << QString() << QByteArray("username=jeanne\nstray\neventname=Finale\n")
        << int(NothingInTheWay) << QString() << QStringLiteral("kept")
        << QStringList { jeanne, finale } << QStringLiteral("kept") << false
        << QStringList { entriesNotRead } << QStringList { notLoaded };
    // A section that no read of the start asks for.
    QTest::newRow("stray word in a section of no known key")
        << false << QString() << QByteArray("username=jeanne\n[Elsewhere]\nkey=value\nstray\n")
        << int(NothingInTheWay) << QString() << QStringLiteral("kept")
        << QStringList { jeanne, QString() } << QStringLiteral("kept") << false
        << QStringList { entriesNotRead } << QStringList { notLoaded };
    QTest::newRow("clean file with a section of no known key")
        << false << QString() << QByteArray("username=jeanne\n[Elsewhere]\nkey=value\n")
        << int(NothingInTheWay) << QString() << QStringLiteral("kept")
        << QStringList { jeanne, QString() } << QStringLiteral("kept") << false << QStringList {}
        << QStringList {};
    // Each failure is told where it happens: the reading's at start, the writing's at the save.
    QTest::newRow("malformed file, then the folder is a file")
        << false << QString() << QByteArray("username=jeanne\nstray\neventname=Finale\n")
        << int(FolderIsFile) << QStringLiteral("neu") << QStringLiteral("kept")
        << QStringList { jeanne, finale } << QStringLiteral("neu") << false
        << QStringList { entriesNotRead, entriesNotKept } << QStringList { notLoaded, notWritten };
}

void tst_Settings::nothingLostSilently()
{
    QFETCH(bool, locked);
    QFETCH(QString, oldKey);
    QFETCH(QByteArray, lines);
    QFETCH(int, inTheWay);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QStringList, entries);
    QFETCH(QString, stored);
    QFETCH(bool, keyKept);
    QFETCH(QStringList, told);
    QFETCH(QStringList, critical);
    if (locked && !inOwnSession) {
        QProcessEnvironment environment;
        const QStringList session = ownSessionCommand(&environment);
        if (session.isEmpty())
            QSKIP("Needs KESTOV_SOURCE_DIR (run through ctest) and setsid");
        const QString row = QString::fromUtf8(QTest::currentDataTag());
        const ChildRun run = runSelf(
            { QString::fromLatin1(ownSessionSwitch), QStringLiteral("nothingLostSilently:") + row },
            environment, session.at(0), session.mid(1), 60000);
        const QByteArray passed
            = "PASS   : tst_Settings::nothingLostSilently(" + row.toUtf8() + ')';
        QVERIFY2(run.finished && run.exitCode == 0 && run.output.contains(passed),
                 run.output.constData());
        return;
    }
    if (!realSecretStore())
        QSKIP("Uses the secret store: run under scripts/with-session.sh");

    const SecretStore::StoreResult before = SecretStore::store(QStringLiteral("kept"));
    QVERIFY2(before.stored, qPrintable(before.errorText));
    const QString path = QSettings().fileName();
    QByteArray text = "[General]\naddress=" + deadSite.toUtf8() + '\n';
    if (!oldKey.isNull())
        text += "password=" + oldKey.toUtf8() + '\n';
    text += lines;
    // Written past the toolkit, so that the window's start reads the file itself.
    QVERIFY2(writeFile(path, text), qPrintable(path));

    Obstacle obstacle;
    KeyringLock keyring;
    if (inTheWay == FileIsFolder)
        QVERIFY2(obstacle.place(path, true).isEmpty(), qPrintable(path));
    if (locked) {
        const QString failure = keyring.lock();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    openWindow();
    QCOMPARE(edit("passwordEdit")->text(), shown);
    QCOMPARE((QStringList { edit("usernameEdit")->text(), edit("nameEdit")->text() }), entries);
    // Nothing could be read, the site's address included.
    if (inTheWay == FileIsFolder)
        edit("addressEdit")->setText(deadSite);
    // As the desktop's prompt does when the store is next asked.
    if (locked) {
        const QString failure = keyring.unlock();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    if (inTheWay == FolderIsFile) {
        const QString failure = obstacle.place(QFileInfo(path).absolutePath(), false);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    if (!typed.isNull())
        typeInto(edit("passwordEdit"), typed);

    // The request goes out whatever was kept.
    QVERIFY2(publishToDeadSite(*window), "No failure panel for the publish request");
    const QString failure = obstacle.remove();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const SecretStore::LookupResult result = SecretStore::lookup();
    QVERIFY2(result.status == SecretStore::Status::Found, qPrintable(result.errorText));
    QCOMPARE(result.password, stored);
    const QByteArray after = fileBytes(path);
    if (inTheWay != NothingInTheWay)
        QCOMPARE(after, text);
    static const QRegularExpression key(QStringLiteral("^password="),
                                        QRegularExpression::MultilineOption);
    QVERIFY2(QString::fromUtf8(after).contains(key) == keyKept, after.constData());

    const QStringList activity = activityLines(window.get());
    for (const QString &line :
         { passwordNotRead, passwordNotKept, entriesNotRead, entriesNotKept }) {
        const int times = told.contains(line) ? 1 : 0;
        QVERIFY2(activity.count(line) == times,
                 qPrintable(QStringLiteral("%1 time(s) \"%2\" in:\n%3")
                                .arg(times)
                                .arg(line, activity.join(QLatin1Char('\n')))));
    }
    QStringList messages;
    for (const LogEntry &entry : log->entries()) {
        if (entry.type == QtCriticalMsg)
            messages << entry.text;
    }
    bool begin = messages.size() == critical.size();
    for (int i = 0; begin && i < messages.size(); ++i)
        begin = messages.at(i).startsWith(critical.at(i));
    QVERIFY2(begin, qPrintable(messages.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    // Before anything can reach the bus.
    prepareProcess();
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], childSwitch) == 0) {
        QStringList arguments = QCoreApplication::arguments().mid(2);
        return runChild(arguments);
    }
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String(ownSessionSwitch)) {
        inOwnSession = true;
        arguments.removeAt(1);
    }
    tst_Settings test;
    return QTest::qExec(&test, arguments);
}

#include "tst_settings.moc"
