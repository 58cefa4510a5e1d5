// Runs the real program on an X server of its own against the two stand-ins and drives it only
// from outside, with the keyboard, the pointer and the clipboard, as an operator would.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>

namespace {

const QString windowTitle = QStringLiteral("KESTOV Cloud 1.5");
const int documentCount = 1000;

// The account and the event, with the characters that the form encoding has to carry.
const QString userName = QStringLiteral("Tir Étoile 42");
const QString password = QStringLiteral("Mot de passe: été & 100% = ok+");
const QString eventName = QStringLiteral("Championnat régional & Coupe 10 m");
const QDate eventDate(2024, 5, 18);
const int hourIndex = 14;
const int minuteIndex = 2;
const QString eventDateText = QStringLiteral("2024-05-18 14:30:00");

// Places of the buttons in the focus chain, counted backwards from the activity log pane, the
// last widget of the chain and the one that a click finds whatever the fonts. Between them lie
// the upload button and the results link, which takes two steps (itself, then its link).
const int stepsBackToConnect = 6; // while "Déconnecter" is disabled
const int stepsBackToDisplay = 5;
const int stepsBackToReset = 4;

// Qt runs at most six requests to one host at once, so a post can overtake at most five of the
// posts made before it.
const int parallelPosts = 6;

const QString formContentType = QStringLiteral("application/x-www-form-urlencoded");

// The program gives up a post after 60 s without a byte moving; the site's stall outlasts that.
const int transferTimeoutMs = 60000;
const int siteStallMs = transferTimeoutMs + 8000;

// A child never outlives the test, also when a timeout or a crash ends it.
class Child : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

struct ToolRun
{
    bool finished = false;
    bool ok = false; // finished with exit code 0
    QByteArray output;
    QString error;
};

QString pathForType(const QString &dataType)
{
    if (dataType == QLatin1String("ranking"))
        return QStringLiteral("/updateranking.php");
    if (dataType == QLatin1String("position"))
        return QStringLiteral("/updatepositions.php");
    if (dataType == QLatin1String("matches"))
        return QStringLiteral("/updatematches.php");
    return QString();
}

QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // Only whole lines: a writer may be half-way through the last one.
    lines.removeLast();
    return lines;
}

QVector<QJsonObject> jsonLines(const QString &path)
{
    QVector<QJsonObject> objects;
    for (const QByteArray &line : fileLines(path))
        objects.append(QJsonDocument::fromJson(line).object());
    return objects;
}

QString tail(const QString &path, int count = 15)
{
    const QList<QByteArray> lines = fileLines(path);
    QStringList last;
    for (int i = qMax(0, lines.size() - count); i < lines.size(); ++i)
        last.append(QString::fromUtf8(lines.at(i).left(300)));
    return QStringLiteral("\n--- last lines of %1:\n%2").arg(path, last.join(QLatin1Char('\n')));
}

// The messages of the program's log lines "LEVEL|hh:mm:ss.zzz|file,line|message" of one level.
QStringList logMessages(const QString &path, const QString &level)
{
    static const QRegularExpression format(
        QStringLiteral("^([A-Z]+)\\|\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\|[^|]*,\\d+\\|(.*)$"));
    QStringList messages;
    for (const QByteArray &line : fileLines(path)) {
        const QRegularExpressionMatch match = format.match(QString::fromUtf8(line));
        if (match.hasMatch() && match.captured(1) == level)
            messages.append(match.captured(2));
    }
    return messages;
}

// The texts of the activity log, without their time stamps "hh:mm:ss.zzz ".
QStringList activityTexts(const QString &log)
{
    static const QRegularExpression stamp(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    QStringList texts;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch())
            texts.append(match.captured(1));
    }
    return texts;
}

QString requestText(const QString &method, const QString &path, const QString &contentType,
                    const QJsonArray &fields)
{
    const QJsonObject request { { QStringLiteral("method"), method },
                                { QStringLiteral("path"), path },
                                { QStringLiteral("content_type"), contentType },
                                { QStringLiteral("fields"), fields } };
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

QString requestText(const QJsonObject &record)
{
    return requestText(record.value(QStringLiteral("method")).toString(),
                       record.value(QStringLiteral("path")).toString(),
                       record.value(QStringLiteral("content_type")).toString(),
                       record.value(QStringLiteral("fields")).toArray());
}

QJsonArray field(const QString &name, const QString &value)
{
    return QJsonArray { name, value };
}

// What a window manager sends when the operator closes a window: xdotool can only destroy one,
// which a program takes as a crash of its display, not as a close.
QString requestClose(const QString &display, quint32 window)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return QStringLiteral("cannot open the display ") + display;
    }
    auto intern = [connection](const char *name) {
        const xcb_intern_atom_cookie_t cookie
            = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = intern("WM_PROTOCOLS");
    event.data.data32[0] = intern("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    const QString result = error
        ? QStringLiteral("the X server refused the close request, code %1").arg(error->error_code)
        : QString();
    std::free(error);
    xcb_disconnect(connection);
    return result;
}

// A window of the test's own that takes the keyboard, as another program does when the operator
// works in it; the program's window is then inactive.
class DecoyWindow
{
public:
    explicit DecoyWindow(const QString &display)
        : connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        id = xcb_generate_id(connection);
        // In the screen's far corner, clear of the program's window.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root,
                          int16_t(screen->width_in_pixels - 100),
                          int16_t(screen->height_in_pixels - 50), 100, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, id);
    }
    ~DecoyWindow() { xcb_disconnect(connection); }
    DecoyWindow(const DecoyWindow &) = delete;
    DecoyWindow &operator=(const DecoyWindow &) = delete;

    // Returns whether the X server gave it the keyboard.
    bool takeKeyboard()
    {
        if (id == 0)
            return false;
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_get_input_focus_reply_t *reply
            = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const bool focused = reply && reply->focus == id;
        std::free(reply);
        return focused;
    }

    // What the X server shows of a window, to tell when the program has drawn itself anew.
    QByteArray pixelsOf(quint32 shown)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, shown), nullptr);
        if (!geometry)
            return QByteArray();
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, shown, 0, 0, geometry->width,
                          geometry->height, ~0u),
            nullptr);
        std::free(geometry);
        if (!image)
            return QByteArray();
        const QByteArray pixels(reinterpret_cast<const char *>(xcb_get_image_data(image)),
                                xcb_get_image_data_length(image));
        std::free(image);
        return pixels;
    }

private:
    xcb_connection_t *connection;
    quint32 id = 0;
};

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void discoversScoringServer();
    void connectsToScoringServer();
    void relaysEveryKnownDocument();
    void sendsEvent_data();
    void sendsEvent();
    void movesPasswordIntoSecretStore();
    void showsProgress_data();
    void showsProgress();
    void keepsPostingBehindStalledSite();
    void panelOverInactiveWindowTakesKeys();
    void innerPanelHandsKeysToOuter();
    void closesWithExitCodeZero();

private:
    QString tool(const char *name);
    ToolRun run(const QString &program, const QStringList &arguments, int timeoutMs = 10000);
    ToolRun xdotool(const QStringList &arguments);
    bool start(Child &child, const QString &name, const QString &program,
               const QStringList &arguments, const QProcessEnvironment &environment);
    static int portFrom(const QString &path);
    void stop(Child &child);
    quint32 findWindow();
    bool clickLogPane();
    bool pressButton(int stepsBack);
    QString copyActivityLog();
    bool activityShows(const QString &text);
    bool logShows(const QString &message) const;
    int logCount(const QString &message) const;
    bool focusButton(int stepsBack);
    // Stands in for an operator's keys; the keyboard goes wherever the X server has it.
    bool typeKey(const QString &key);
    // The stand-ins again after a case has stopped them, the site on its old port, the scoring
    // server with no further documents, connected again.
    void restartSite();
    void restartScoringAndConnect();
    QString file(const QString &name) const { return work.filePath(name); }
    QString settingsPath() const;
    QVector<QJsonObject> siteRecords() const
    {
        return jsonLines(file(QStringLiteral("site.jsonl")));
    }

    QTemporaryDir work;
    QProcessEnvironment environment;
    QString display;
    Child xServer;
    Child site;
    Child scoring;
    Child program;
    QString secretTool;
    int sitePort = 0;
    int scoringPort = 0;
    quint32 window = 0;
    bool connected = false;
    bool relayed = false;
    bool failed = false;
    QString lastActivityLog;
};

QString tst_EndToEnd::tool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qWarning("%s is not installed (scripts/install-deps.sh installs it)", name);
    return path;
}

ToolRun tst_EndToEnd::run(const QString &name, const QStringList &arguments, int timeoutMs)
{
    ToolRun result;
    Child process;
    process.setProcessEnvironment(environment);
    process.start(name, arguments);
    const QString command = name + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!process.waitForStarted(timeoutMs)) {
        result.error = command + QStringLiteral(": ") + process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        result.error = QStringLiteral("%1: no end within %2 ms").arg(command).arg(timeoutMs);
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.error = QStringLiteral("%1: exit code %2: %3")
                           .arg(command)
                           .arg(process.exitCode())
                           .arg(QString::fromUtf8(process.readAllStandardError()));
    return result;
}

ToolRun tst_EndToEnd::xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

bool tst_EndToEnd::start(Child &child, const QString &name, const QString &path,
                         const QStringList &arguments, const QProcessEnvironment &childEnvironment)
{
    child.setProcessEnvironment(childEnvironment);
    child.setStandardOutputFile(file(name + QStringLiteral(".out")));
    child.setStandardErrorFile(file(name + QStringLiteral(".err")));
    child.start(path, arguments);
    if (child.waitForStarted(10000))
        return true;
    qWarning("%s does not start: %s", qPrintable(path), qPrintable(child.errorString()));
    return false;
}

// The stand-ins print "PORT n" once they listen.
int tst_EndToEnd::portFrom(const QString &path)
{
    for (const QByteArray &line : fileLines(path)) {
        if (line.startsWith("PORT "))
            return line.mid(5).toInt();
    }
    return 0;
}

void tst_EndToEnd::stop(Child &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(5000)) {
        child.kill();
        child.waitForFinished(5000);
    }
}

quint32 tst_EndToEnd::findWindow()
{
    const ToolRun found = xdotool(
        { QStringLiteral("search"), QStringLiteral("--name"),
          QLatin1Char('^') + QRegularExpression::escape(windowTitle) + QLatin1Char('$') });
    if (!found.ok)
        return 0;
    return found.output.split('\n').first().trimmed().toUInt();
}

// No window manager runs, so the window gets the keyboard focus from us, then the log pane gets
// it by a click near the bottom of the window, where the pane spans the whole width.
bool tst_EndToEnd::clickLogPane()
{
    const QString id = QString::number(window);
    if (!xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), id }).ok)
        return false;
    const ToolRun geometry
        = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
    int width = 0;
    int height = 0;
    for (const QByteArray &line : geometry.output.split('\n')) {
        if (line.startsWith("WIDTH="))
            width = line.mid(6).toInt();
        else if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    if (width <= 0 || height <= 60)
        return false;
    return xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                     QString::number(width / 2), QString::number(height - 30),
                     QStringLiteral("click"), QStringLiteral("1") })
        .ok;
}

bool tst_EndToEnd::pressButton(int stepsBack)
{
    if (!clickLogPane())
        return false;
    QStringList keys { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60") };
    for (int i = 0; i < stepsBack; ++i)
        keys.append(QStringLiteral("shift+Tab"));
    keys.append(QStringLiteral("space"));
    return xdotool(keys).ok;
}

QString tst_EndToEnd::copyActivityLog()
{
    if (!clickLogPane()
        || !xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"),
                      QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") })
                .ok)
        return QString();
    const ToolRun copied
        = run(QStringLiteral("xclip"),
              { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QStringLiteral("UTF8_STRING") },
              5000);
    if (copied.ok)
        lastActivityLog = QString::fromUtf8(copied.output);
    return copied.ok ? lastActivityLog : QString();
}

// The copy is made anew each time: the program may take a moment to see the keys.
bool tst_EndToEnd::activityShows(const QString &text)
{
    return activityTexts(copyActivityLog()).contains(text);
}

bool tst_EndToEnd::logShows(const QString &message) const
{
    return logMessages(file(QStringLiteral("program.out")), QStringLiteral("DEBUG"))
        .contains(message);
}

int tst_EndToEnd::logCount(const QString &message) const
{
    return logMessages(file(QStringLiteral("program.out")), QStringLiteral("DEBUG"))
        .count(message);
}

bool tst_EndToEnd::focusButton(int stepsBack)
{
    if (!clickLogPane())
        return false;
    QStringList keys { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60") };
    for (int i = 0; i < stepsBack; ++i)
        keys.append(QStringLiteral("shift+Tab"));
    return xdotool(keys).ok;
}

bool tst_EndToEnd::typeKey(const QString &key)
{
    return xdotool({ QStringLiteral("key"), key }).ok;
}

void tst_EndToEnd::restartSite()
{
    stop(site);
    QVERIFY(start(site, QStringLiteral("site-again"),
                  qEnvironmentVariable("KESTOV_BINARY_DIR")
                      + QStringLiteral("/tools/site-standin/kestov-site-standin"),
                  { QStringLiteral("--record"), file(QStringLiteral("site.jsonl")),
                    QStringLiteral("--account"), userName + QLatin1Char(':') + password,
                    QStringLiteral("--quickack"), QStringLiteral("--port"),
                    QString::number(sitePort) },
                  QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(portFrom(file(QStringLiteral("site-again.out"))) == sitePort,
                              qPrintable(QStringLiteral("the site stand-in is not back on its port")
                                         + tail(file(QStringLiteral("site-again.err")))),
                              10000);
}

void tst_EndToEnd::restartScoringAndConnect()
{
    stop(scoring);
    const int announcePort
        = logShows(QStringLiteral("Cannot init udp socket on port 5433")) ? 5434 : 5433;
    QVERIFY(start(scoring, QStringLiteral("scoring-again"),
                  qEnvironmentVariable("KESTOV_BINARY_DIR")
                      + QStringLiteral("/tools/scoring-standin/kestov-scoring-standin"),
                  { QStringLiteral("--announce-port"), QString::number(announcePort),
                    QStringLiteral("--interval"), QStringLiteral("250"), QStringLiteral("--count"),
                    QStringLiteral("0") },
                  QProcessEnvironment::systemEnvironment()));
    const QString out = file(QStringLiteral("scoring-again.out"));
    QTRY_VERIFY2_WITH_TIMEOUT(portFrom(out) > 0,
                              qPrintable(QStringLiteral("the scoring stand-in names no port")
                                         + tail(file(QStringLiteral("scoring-again.err")))),
                              10000);
    scoringPort = portFrom(out);
    const QString announced
        = QStringLiteral("Serveur KESTOV détecté à l'adresse: 127.0.0.1:%1...").arg(scoringPort);
    QTRY_VERIFY2_WITH_TIMEOUT(activityShows(announced),
                              qPrintable(QStringLiteral("the activity log does not show \"%1\"")
                                             .arg(announced)),
                              10000);
    const int connections = logCount(QStringLiteral("Connected to server"));
    QVERIFY2(pressButton(stepsBackToConnect), "cannot reach \"Connecter\" with the keyboard");
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(QStringLiteral("Connected to server")) > connections,
                              qPrintable(QStringLiteral("no connection after \"Connecter\"")
                                         + tail(file(QStringLiteral("program.out")))),
                              15000);
}

QString tst_EndToEnd::settingsPath() const
{
    return file(QStringLiteral("config/KESTOV/KESTOV Internet.conf"));
}

void tst_EndToEnd::initTestCase()
{
    if (qgetenv("KESTOV_IN_SESSION") != "1")
        QSKIP("Runs the program with the desktop's secret store: run it inside "
              "scripts/with-session.sh, which provides a private one, so that no one's own "
              "passwords or settings are touched");
    // Cleared at the end: a failure on the way keeps the logs of the run.
    failed = true;
    QVERIFY2(work.isValid(), qPrintable(work.errorString()));
    const QString binaryDir = qEnvironmentVariable("KESTOV_BINARY_DIR");
    QVERIFY2(!binaryDir.isEmpty(), "KESTOV_BINARY_DIR is not set (run the test through ctest)");
    const QString xvfb = tool("Xvfb");
    secretTool = tool("secret-tool");
    QVERIFY(!xvfb.isEmpty() && !secretTool.isEmpty() && !tool("xdotool").isEmpty()
            && !tool("xclip").isEmpty());

    // An X server of our own on the first free display, which it writes to its output.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QVERIFY(start(xServer, QStringLiteral("xvfb"), xvfb,
                  { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp") },
                  system));
    const QString xvfbOut = file(QStringLiteral("xvfb.out"));
    QTRY_VERIFY2_WITH_TIMEOUT(!fileLines(xvfbOut).isEmpty(),
                              qPrintable(QStringLiteral("Xvfb names no display")
                                         + tail(file(QStringLiteral("xvfb.err")))),
                              15000);
    display = QLatin1Char(':') + QString::fromLatin1(fileLines(xvfbOut).first().trimmed());
    environment = system;
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QVERIFY(start(site, QStringLiteral("site"),
                  binaryDir + QStringLiteral("/tools/site-standin/kestov-site-standin"),
                  { QStringLiteral("--record"), file(QStringLiteral("site.jsonl")),
                    QStringLiteral("--account"), userName + QLatin1Char(':') + password,
                    QStringLiteral("--quickack"), QStringLiteral("--stall-ms"),
                    QString::number(siteStallMs) },
                  system));
    QTRY_VERIFY2_WITH_TIMEOUT((sitePort = portFrom(file(QStringLiteral("site.out")))) > 0,
                              qPrintable(QStringLiteral("the site stand-in names no port")
                                         + tail(file(QStringLiteral("site.err")))),
                              10000);
    // The password under the old settings key and none in the secret store: the first publish
    // has to move it there.
    const ToolRun cleared = run(secretTool,
                                { QStringLiteral("clear"), QStringLiteral("application"),
                                  QStringLiteral("KESTOV Internet"), QStringLiteral("field"),
                                  QStringLiteral("password") });
    // It answers 1 when there was nothing to clear.
    QVERIFY2(cleared.finished, qPrintable(cleared.error));
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("address"),
                          QStringLiteral("http://127.0.0.1:%1").arg(sitePort));
        settings.setValue(QStringLiteral("username"), userName);
        settings.setValue(QStringLiteral("password"), password);
        settings.setValue(QStringLiteral("eventname"), eventName);
        settings.setValue(QStringLiteral("date"), eventDate);
        settings.setValue(QStringLiteral("hour"), hourIndex);
        settings.setValue(QStringLiteral("minute"), minuteIndex);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    QProcessEnvironment programEnvironment = environment;
    programEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The window draws nothing with GL. Where the machine has GL drivers, Xvfb offers GLX, and the
    // platform plugin would load one to probe a context and unload it again: what only the
    // driver's own globals held then counts at exit as a leak of an unknown module, which the leak
    // check reports and no suppression can name.
    programEnvironment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    programEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), file(QStringLiteral("config")));
    // Under the sanitizers memory errors still count, but not the worker threads that the
    // program leaves to the end of the process on purpose, nor the names without a zero byte
    // that the X keyboard library hands to strndup, which the strict string check rejects.
    if (programEnvironment.contains(QStringLiteral("ASAN_OPTIONS")))
        programEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                                  programEnvironment.value(QStringLiteral("ASAN_OPTIONS"))
                                      + QStringLiteral(":strict_string_checks=0"));
    QVERIFY(start(program, QStringLiteral("program"),
                  binaryDir + QStringLiteral("/app/kestov-internet"), {}, programEnvironment));
    QTRY_VERIFY2_WITH_TIMEOUT((window = findWindow()) != 0,
                              qPrintable(QStringLiteral("no window named ") + windowTitle
                                         + tail(file(QStringLiteral("program.err")))),
                              20000);

    // The program listens on 5433, or on 5434 while another program holds 5433; the lock keeps
    // our other tests away, not everyone else.
    QTRY_VERIFY2_WITH_TIMEOUT(
        logShows(QStringLiteral("UDP listener started")),
        logShows(QStringLiteral("Cannot init udp socket on port 5434"))
            ? "other programs hold both announcement ports, 5433 and 5434"
            : qPrintable(QStringLiteral("the program does not listen for announcements")
                         + tail(file(QStringLiteral("program.out")))),
        10000);
    const int announcePort
        = logShows(QStringLiteral("Cannot init udp socket on port 5433")) ? 5434 : 5433;
    // As fast as it goes, with a sequence number in every document and a fixed seed, so that a
    // failure can be run again with the same documents.
    QVERIFY(
        start(scoring, QStringLiteral("scoring"),
              binaryDir + QStringLiteral("/tools/scoring-standin/kestov-scoring-standin"),
              { QStringLiteral("--announce-port"), QString::number(announcePort),
                QStringLiteral("--interval"), QStringLiteral("250"), QStringLiteral("--sequence"),
                QStringLiteral("--count"), QString::number(documentCount), QStringLiteral("--rate"),
                QStringLiteral("1000000"), QStringLiteral("--seed"), QStringLiteral("20240518"),
                QStringLiteral("--log"), file(QStringLiteral("scoring.jsonl")) },
              system));
    QTRY_VERIFY2_WITH_TIMEOUT((scoringPort = portFrom(file(QStringLiteral("scoring.out")))) > 0,
                              qPrintable(QStringLiteral("the scoring stand-in names no port")
                                         + tail(file(QStringLiteral("scoring.err")))),
                              10000);
    failed = false;
}

void tst_EndToEnd::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    failed = true;
    if (!display.isEmpty())
        run(QStringLiteral("import"),
            { QStringLiteral("-display"), display, QStringLiteral("-window"),
              QStringLiteral("root"),
              file(QStringLiteral("failed-%1.png")
                       .arg(QString::fromLatin1(QTest::currentTestFunction()))) });
    if (!lastActivityLog.isEmpty()) {
        QFile log(file(QStringLiteral("activity-log.txt")));
        if (log.open(QIODevice::WriteOnly))
            log.write(lastActivityLog.toUtf8());
    }
}

void tst_EndToEnd::cleanupTestCase()
{
    stop(program);
    stop(scoring);
    stop(site);
    stop(xServer);
    if (!secretTool.isEmpty())
        run(secretTool,
            { QStringLiteral("clear"), QStringLiteral("application"),
              QStringLiteral("KESTOV Internet"), QStringLiteral("field"),
              QStringLiteral("password") });
    if (failed) {
        work.setAutoRemove(false);
        qInfo("Logs, records and screenshots of this run are kept in %s", qPrintable(work.path()));
    }
}

void tst_EndToEnd::discoversScoringServer()
{
    // Also proves that the log pane can be reached and copied from outside.
    const QString line
        = QStringLiteral("Serveur KESTOV détecté à l'adresse: 127.0.0.1:%1...").arg(scoringPort);
    QTRY_VERIFY2_WITH_TIMEOUT(activityShows(line),
                              qPrintable(QStringLiteral("the activity log does not show \"%1\"; "
                                                        "it holds:\n%2")
                                             .arg(line, lastActivityLog)
                                         + tail(file(QStringLiteral("program.out")))),
                              20000);
}

void tst_EndToEnd::connectsToScoringServer()
{
    QVERIFY2(pressButton(stepsBackToConnect), "cannot reach \"Connecter\" with the keyboard");
    QTRY_VERIFY2_WITH_TIMEOUT(logShows(QStringLiteral("Connected to server")),
                              qPrintable(QStringLiteral("no connection after \"Connecter\"")
                                         + tail(file(QStringLiteral("program.out")))
                                         + tail(file(QStringLiteral("program.err")))),
                              15000);
    const QString line = QStringLiteral("Connecté à 127.0.0.1:%1").arg(scoringPort);
    QTRY_VERIFY2_WITH_TIMEOUT(activityShows(line),
                              qPrintable(QStringLiteral("the activity log does not show \"%1\"; "
                                                        "it holds:\n%2")
                                             .arg(line, lastActivityLog.right(2000))),
                              10000);
    connected = true;
}

void tst_EndToEnd::relaysEveryKnownDocument()
{
    QVERIFY2(connected, "not connected to the scoring server");
    const QString scoringLog = file(QStringLiteral("scoring.jsonl"));
    QTRY_VERIFY2_WITH_TIMEOUT(fileLines(scoringLog).size() == documentCount,
                              qPrintable(QStringLiteral("the scoring stand-in did not send all "
                                                        "documents")
                                         + tail(file(QStringLiteral("scoring.err")))),
                              60000);

    // What was sent: the compact text of every document of a known kind, by sequence number.
    QMap<int, QString> known;
    QSet<QString> knownKinds;
    QSet<QString> unknownKinds;
    QVector<int> sentOrder;
    for (const QByteArray &line : fileLines(scoringLog)) {
        const QJsonObject document = QJsonDocument::fromJson(line).object();
        const int seq = document.value(QStringLiteral("seq")).toInt();
        const QString kind = document.value(QStringLiteral("dataType")).toString();
        sentOrder.append(seq);
        if (pathForType(kind).isEmpty()) {
            unknownKinds.insert(kind);
        } else {
            knownKinds.insert(kind);
            known.insert(seq, QString::fromUtf8(line));
        }
    }
    // The run is worth something only when it holds every kind.
    QCOMPARE(knownKinds,
             (QSet<QString> { QStringLiteral("ranking"), QStringLiteral("position"),
                              QStringLiteral("matches") }));
    QVERIFY2(!unknownKinds.isEmpty(), "the stand-in sent no document of an unknown kind");

    QTRY_VERIFY2_WITH_TIMEOUT(siteRecords().size() >= known.size(),
                              qPrintable(QStringLiteral("the site got %1 of %2 documents")
                                             .arg(siteRecords().size())
                                             .arg(known.size())
                                         + tail(file(QStringLiteral("program.out")))
                                         + tail(file(QStringLiteral("site.err")))),
                              120000);

    // The program hands the documents to the relay in the scoring server's order, each once.
    const QString programLog = file(QStringLiteral("program.out"));
    auto relayedOrder = [&programLog] {
        QVector<int> order;
        for (const QString &message : logMessages(programLog, QStringLiteral("DEBUG"))) {
            if (!message.startsWith(QLatin1String("\"{"))
                || !message.endsWith(QLatin1String("}\"")))
                continue;
            const QJsonObject document
                = QJsonDocument::fromJson(message.mid(1, message.size() - 2).toUtf8()).object();
            if (document.contains(QStringLiteral("seq")))
                order.append(document.value(QStringLiteral("seq")).toInt());
        }
        return order;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(relayedOrder().size() >= sentOrder.size(),
                              qPrintable(QStringLiteral("the program logged %1 of %2 documents")
                                             .arg(relayedOrder().size())
                                             .arg(sentOrder.size())),
                              20000);
    const QVector<int> relayedSeqs = relayedOrder();
    for (int i = 0; i < relayedSeqs.size(); ++i) {
        QVERIFY2(i < sentOrder.size() && relayedSeqs.at(i) == sentOrder.at(i),
                 qPrintable(QStringLiteral("document %1 relayed was seq %2, sent as seq %3")
                                .arg(i + 1)
                                .arg(relayedSeqs.at(i))
                                .arg(i < sentOrder.size() ? sentOrder.at(i) : -1)));
    }

    // Every known document arrived once, unchanged, on its page, with the account.
    const QVector<QJsonObject> records = siteRecords();
    QSet<int> arrived;
    for (int index = 0; index < records.size(); ++index) {
        const QJsonObject &record = records.at(index);
        const QJsonArray fields = record.value(QStringLiteral("fields")).toArray();
        const QString data = fields.at(2).toArray().at(1).toString();
        const QJsonObject document = QJsonDocument::fromJson(data.toUtf8()).object();
        const int seq = document.value(QStringLiteral("seq")).toInt();
        const QString where
            = QStringLiteral("request %1 at the site (seq %2): ").arg(index + 1).arg(seq);
        QVERIFY2(known.contains(seq),
                 qPrintable(where + QStringLiteral("no known document: ") + requestText(record)));
        QVERIFY2(!arrived.contains(seq), qPrintable(where + QStringLiteral("arrived twice")));
        arrived.insert(seq);
        const QString expected = requestText(
            QStringLiteral("POST"),
            pathForType(document.value(QStringLiteral("dataType")).toString()), formContentType,
            { field(QStringLiteral("username"), userName),
              field(QStringLiteral("password"), password),
              field(QStringLiteral("data"), known.value(seq)) });
        QCOMPARE(requestText(record), expected);
        // Posts run side by side, so arrivals may swap, but never by more than the posts in
        // flight together.
        const int postsBefore = int(std::distance(known.begin(), known.find(seq)));
        QVERIFY2(index >= postsBefore - (parallelPosts - 1),
                 qPrintable(where
                            + QStringLiteral("arrived ahead of %1 earlier documents")
                                  .arg(postsBefore - index)));
    }
    QCOMPARE(arrived.size(), known.size());
    relayed = true;
}

void tst_EndToEnd::sendsEvent_data()
{
    QTest::addColumn<int>("stepsBack");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonArray>("fields");
    QTest::addColumn<QString>("activity");

    const QJsonArray account { field(QStringLiteral("username"), userName),
                               field(QStringLiteral("password"), password) };
    QJsonArray event = account;
    event.append(field(QStringLiteral("eventname"), eventName));
    event.append(field(QStringLiteral("eventdate"), eventDateText));

    QTest::newRow("publish") << stepsBackToDisplay << QStringLiteral("/show.php") << event
                             << QStringLiteral("Demande au site web KESTOV: Afficher évènement...");
    QTest::newRow("withdraw") << stepsBackToReset << QStringLiteral("/hide.php") << account
                              << QStringLiteral("Demande au site web KESTOV: Effacer évènement...");
}

void tst_EndToEnd::sendsEvent()
{
    QFETCH(int, stepsBack);
    QFETCH(QString, path);
    QFETCH(QJsonArray, fields);
    QFETCH(QString, activity);
    QVERIFY2(relayed, "the documents were not all relayed; a late one would spoil this case");

    const int before = siteRecords().size();
    QVERIFY2(pressButton(stepsBack), "cannot reach the button with the keyboard");
    QTRY_VERIFY2_WITH_TIMEOUT(siteRecords().size() > before,
                              qPrintable(QStringLiteral("nothing reached the site")
                                         + tail(file(QStringLiteral("program.out")))),
                              15000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        activityShows(activity),
        qPrintable(QStringLiteral("the activity log does not show \"%1\"").arg(activity)), 10000);
    // Exactly this one request, nothing before or after it.
    QStringList requests;
    const QVector<QJsonObject> records = siteRecords();
    for (int i = before; i < records.size(); ++i)
        requests.append(requestText(records.at(i)));
    QCOMPARE(requests,
             QStringList { requestText(QStringLiteral("POST"), path, formContentType, fields) });
}

void tst_EndToEnd::movesPasswordIntoSecretStore()
{
    QVERIFY2(relayed, "no event was published");
    QSettings settings(settingsPath(), QSettings::IniFormat);
    QVERIFY2(!settings.contains(QStringLiteral("password")),
             "the settings still hold the password after publishing");
    QCOMPARE(settings.value(QStringLiteral("username")).toString(), userName);
    const ToolRun lookup = run(secretTool,
                               { QStringLiteral("lookup"), QStringLiteral("application"),
                                 QStringLiteral("KESTOV Internet"), QStringLiteral("field"),
                                 QStringLiteral("password") });
    QVERIFY2(lookup.ok, qPrintable(lookup.error));
    QCOMPARE(QString::fromUtf8(lookup.output), password);
}

void tst_EndToEnd::showsProgress_data()
{
    QTest::addColumn<bool>("activityLog"); // or else the log lines of the standard output
    QTest::addColumn<QString>("text");

    const QString address = QStringLiteral("127.0.0.1:%1").arg(scoringPort);
    QTest::newRow("announcement")
        << true << QStringLiteral("Serveur KESTOV détecté à l'adresse: %1...").arg(address);
    QTest::newRow("connecting") << true << QStringLiteral("Connexion à %1...").arg(address);
    QTest::newRow("connected") << true << QStringLiteral("Connecté à %1").arg(address);
    QTest::newRow("sending") << true << QStringLiteral("Envoi des données sur internet...");
    QTest::newRow("site body") << true << QStringLiteral("OK");
    QTest::newRow("site answer") << true << QStringLiteral("Réponse du site web KESTOV: OK");
    QTest::newRow("publish") << true
                             << QStringLiteral("Demande au site web KESTOV: Afficher évènement...");
    QTest::newRow("withdraw") << true
                              << QStringLiteral("Demande au site web KESTOV: Effacer évènement...");

    QTest::newRow("log: announcement")
        << false << QStringLiteral("KESTOV server address:  \"127.0.0.1\"");
    QTest::newRow("log: button") << false << QStringLiteral("Connect button pressed");
    QTest::newRow("log: connected") << false << QStringLiteral("Connected to server");
    QTest::newRow("log: unknown kind") << false << QStringLiteral("Unknown document type");
    QTest::newRow("log: site answer") << false << QStringLiteral("Return code:  200");
    QTest::newRow("log: event date")
        << false
        << QStringLiteral("Posting event info with date= \"&eventdate=%1\"").arg(eventDateText);
}

void tst_EndToEnd::showsProgress()
{
    QFETCH(bool, activityLog);
    QFETCH(QString, text);
    QVERIFY2(connected, "not connected to the scoring server");
    if (activityLog) {
        // One copy serves every row that it already shows.
        if (!activityTexts(lastActivityLog).contains(text)) {
            QTRY_VERIFY2_WITH_TIMEOUT(activityShows(text),
                                      qPrintable(QStringLiteral("the activity log does not show "
                                                                "\"%1\"")
                                                     .arg(text)),
                                      10000);
        }
    } else {
        QVERIFY2(logShows(text),
                 qPrintable(QStringLiteral("no log line \"%1\"").arg(text)
                            + tail(file(QStringLiteral("program.out")))));
    }
}

// A site that holds every request for longer than the program waits: the posts on the wire are
// given up, each with its panel, and with all those panels left open the posts behind them still
// go out and get their answers once the site answers again.
void tst_EndToEnd::keepsPostingBehindStalledSite()
{
    QVERIFY2(relayed, "the documents were not all relayed; a late one would spoil this case");
    const int behind = 2;
    const int requestsBefore = siteRecords().size();
    auto count = [this](const QString &message) {
        return logMessages(file(QStringLiteral("program.out")), QStringLiteral("DEBUG"))
            .count(message);
    };
    const int answeredBefore = count(QStringLiteral("Return code:  200"));
    const int givenUpBefore = count(QStringLiteral("Return code:  0"));
    ::kill(site.processId(), SIGUSR1);
    for (int i = 0; i < parallelPosts + behind; ++i)
        QVERIFY2(pressButton(stepsBackToDisplay), "cannot reach \"Afficher\" with the keyboard");
    QTRY_VERIFY2_WITH_TIMEOUT(siteRecords().size() == requestsBefore + parallelPosts,
                              qPrintable(QStringLiteral("%1 posts reached the stalled site")
                                             .arg(siteRecords().size() - requestsBefore)),
                              15000);

    // Given up: six panels open over one another, and nobody closes them yet.
    QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Return code:  0")) == givenUpBefore + parallelPosts,
                              "the stalled posts were not given up",
                              transferTimeoutMs + 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(siteRecords().size() == requestsBefore + parallelPosts + behind,
                              "the posts behind the stalled ones did not go out", 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Return code:  200")) == answeredBefore + behind,
                              "the posts behind the stalled ones got no answer",
                              siteStallMs);

    // The operator comes back and closes the panels one by one.
    for (int i = 0; i < parallelPosts; ++i) {
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }).ok);
        QTest::qWait(200);
    }
    // The log pane can be reached again only once no panel is left.
    const QString offline
        = QStringLiteral("Les données n'ont pas été postées. Impossible de sortir sur internet.");
    QTRY_VERIFY2_WITH_TIMEOUT(activityTexts(copyActivityLog()).count(offline) == parallelPosts,
                              qPrintable(QStringLiteral("the activity log holds:\n")
                                         + lastActivityLog.right(2000)),
                              15000);
}

// The operator works in another program when the connection drops; back in the window, the keys
// go to the loss panel, not to the form behind it.
void tst_EndToEnd::panelOverInactiveWindowTakesKeys()
{
    QVERIFY2(connected, "not connected to the scoring server");
    const QString escapeLine = QStringLiteral("Pressing key  %1").arg(int(Qt::Key_Escape));
    const QString letterLine = QStringLiteral("Pressing key  %1").arg(int(Qt::Key_X));
    const int escapes = logCount(escapeLine);
    const int letters = logCount(letterLine);
    const int reports = logCount(QStringLiteral("Disconnected from server"));
    const QString lostAddress = QStringLiteral("127.0.0.1:%1").arg(scoringPort);

    // A button reached with the keyboard shows its focus frame while the window is active.
    QVERIFY2(focusButton(stepsBackToReset), "cannot reach \"Effacer\" with the keyboard");
    DecoyWindow decoy(display);
    const QByteArray active = decoy.pixelsOf(window);
    QVERIFY2(!active.isEmpty(), "cannot read the program's window from the X server");
    QVERIFY2(decoy.takeKeyboard(), "the X server did not give the keyboard to another window");
    // The frame goes once the program knows that it has lost the keyboard, a moment later.
    QTRY_VERIFY2_WITH_TIMEOUT(decoy.pixelsOf(window) != active,
                              "the program's window does not show that it lost the keyboard",
                              10000);
    stop(scoring);
    // Both reports of the loss, the second one inside the open panel.
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(QStringLiteral("Disconnected from server")) >= reports + 2,
                              qPrintable(QStringLiteral("the loss of the scoring server was not "
                                                        "reported")
                                         + tail(file(QStringLiteral("program.out")))),
                              15000);

    QVERIFY(xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                      QString::number(window) })
                .ok);
    QVERIFY(typeKey(QStringLiteral("x")));
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(letterLine) == letters + 1,
                              "the typed letter did not reach the panel", 10000);
    QVERIFY(typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(escapeLine) == escapes + 1,
                              "Escape did not reach the panel", 10000);

    // Only with the panel gone can the log pane be copied; the closed panel wrote the last line.
    const QString disconnected = QStringLiteral("Déconnecté de %1...").arg(lostAddress);
    QTRY_VERIFY2_WITH_TIMEOUT(
        activityTexts(copyActivityLog()).count(disconnected) == 2,
        qPrintable(QStringLiteral("the activity log does not show \"%1\" twice; it holds:\n%2")
                       .arg(disconnected, lastActivityLog.right(2000))),
        10000);
    QVERIFY2(logCount(letterLine) == letters + 1 && logCount(escapeLine) == escapes + 1,
             "keys went to the panel more than once");

    restartScoringAndConnect();
}

// A loss panel opens over a site failure panel; once it is closed, Escape closes the one below.
void tst_EndToEnd::innerPanelHandsKeysToOuter()
{
    QVERIFY2(connected, "not connected to the scoring server");
    const QString escapeLine = QStringLiteral("Pressing key  %1").arg(int(Qt::Key_Escape));
    const int escapes = logCount(escapeLine);
    const int reports = logCount(QStringLiteral("Disconnected from server"));
    const int failures = logCount(QStringLiteral("Return code:  0"));

    stop(site);
    QVERIFY2(pressButton(stepsBackToDisplay), "cannot reach \"Afficher\" with the keyboard");
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(QStringLiteral("Return code:  0")) == failures + 1,
                              qPrintable(QStringLiteral("no failure of the publish request")
                                         + tail(file(QStringLiteral("program.out")))),
                              15000);
    stop(scoring);
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(QStringLiteral("Disconnected from server")) >= reports + 2,
                              "the loss of the scoring server was not reported", 15000);

    QVERIFY(typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(escapeLine) == escapes + 1,
                              "Escape did not reach the loss panel", 10000);
    QVERIFY(typeKey(QStringLiteral("Escape")));
    QTRY_VERIFY2_WITH_TIMEOUT(logCount(escapeLine) == escapes + 2,
                              "after the loss panel, Escape did not reach the panel below it",
                              10000);

    const QString notPosted
        = QStringLiteral("Les données n'ont pas été postées. Impossible de sortir sur internet.");
    QTRY_VERIFY2_WITH_TIMEOUT(activityShows(notPosted),
                              qPrintable(QStringLiteral("the activity log does not show \"%1\"")
                                             .arg(notPosted)),
                              10000);

    restartSite();
    if (QTest::currentTestFailed())
        return;
    restartScoringAndConnect();
}

void tst_EndToEnd::closesWithExitCodeZero()
{
    QVERIFY2(window != 0, "the program has no window");
    const QString refused = requestClose(display, window);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QTRY_VERIFY2_WITH_TIMEOUT(program.state() == QProcess::NotRunning,
                              "the program still runs after its window was closed", 15000);
    // A sanitizer's report ends the program by an abort and stands at the end of its errors.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable((program.exitStatus() == QProcess::NormalExit
                             ? QStringLiteral("exit code %1").arg(program.exitCode())
                             : QStringLiteral("the program crashed"))
                        + tail(file(QStringLiteral("program.err")), 40)));
    const QStringList critical
        = logMessages(file(QStringLiteral("program.err")), QStringLiteral("CRITICAL"));
    QVERIFY2(critical.isEmpty(), qPrintable(critical.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
