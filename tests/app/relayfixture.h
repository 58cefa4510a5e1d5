// What the relay tests share: a main window with the stand-in results site behind it, the
// window's widgets by name, and a watcher for the message panels that its replies open.
#pragma once

#include "mainwindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class DialogBox;
class LogCapture;

// The window reaches the secret store, which a test may only change in a private session such as
// scripts/with-session.sh gives.
#define RELAY_SKIP_OUTSIDE_SESSION()                                                               \
    do {                                                                                           \
        if (qEnvironmentVariable("KESTOV_IN_SESSION") != QLatin1String("1"))                       \
            QSKIP("needs a private session with a secret store: run under "                       \
                  "scripts/with-session.sh");                                                      \
    } while (false)

namespace relay {

// Sets the names that fix where the program keeps its settings, as the program does.
void setApplicationNames();

// Forgets the settings and the stored password, so that every test starts as a first run.
void clearStoredState();

// The entries a window reads at its start, as an earlier run would have left them.
void storeEntries(const QString &address, const QString &user, const QString &password);

// The stand-in results site in a process of its own, recording every request it receives.
class Site
{
public:
    Site();
    ~Site();
    Site(const Site &) = delete;
    Site &operator=(const Site &) = delete;

    // Call from a test function; check QTest::currentTestFailed() afterwards.
    void start(const QStringList &arguments);
    void stop();

    int port() const { return listenPort; }
    QString baseAddress() const;
    // One object per request received so far: path, content_type, fields, body, time_us...
    QList<QJsonObject> records() const;

private:
    QTemporaryDir dir;
    QProcess process;
    int listenPort = 0;
};

// Closes the window's message panels from inside their event loops and keeps a journal of them.
class PanelWatcher : public QObject
{
    Q_OBJECT

public:
    explicit PanelWatcher(QMainWindow *window);

    // While it returns true, the open panels stay open.
    std::function<bool()> hold;
    // Called once when a panel is first seen, inside its event loop.
    std::function<void(DialogBox *)> onOpened;
    // "open <text>" and "closed <text>", in order, together with whatever the test adds.
    QStringList journal;
    QStringList texts() const;

    QList<DialogBox *> openPanels() const;
    static QString textOf(DialogBox *panel);

private:
    void check();

    QMainWindow *window;
    QTimer timer;
    QList<QPointer<DialogBox>> seen;
};

// A main window built on the current settings, with the watcher and its widgets by name.
struct Window
{
    Window();
    ~Window();

    MainWindow window;
    PanelWatcher panels;

    QString text(const char *lineEditName) const;
    void setText(const char *lineEditName, const QString &text);
    void click(const char *buttonName);
    // The lines of the activity log, without their time stamps.
    QStringList logLines() const;
    // True when every line of the log starts with a time stamp "hh:mm:ss.zzz ".
    bool logLinesStamped() const;
    // The time stamp of each line of the log, invalid where a line has none.
    QList<QTime> logTimes() const;
    QLabel *internetIcon() const;
    void postDocument(const QJsonDocument &document);
};

// The window's two status pictures as images, for comparison with a label's picture.
QImage passImage();
QImage failImage();
QImage imageOf(const QLabel *label);

QJsonArray fieldPairs(const QStringList &namesAndValues);

// The texts of the messages that the window's own code wrote; the worker threads log too.
QStringList windowMessages(const LogCapture &log);

} // namespace relay
