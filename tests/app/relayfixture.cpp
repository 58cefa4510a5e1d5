#include "relayfixture.h"

#include "dialogbox.h"
#include "logcapture.h"
#include "windowsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace relay {

// Call this before any QSettings is made, so that every default-constructed QSettings here opens
// the same store the program uses.
void setApplicationNames()
{
    windowsupport::setApplicationNames();
}

void clearStoredState()
{
    // A default-constructed QSettings depends on the application names set by setApplicationNames.
    QSettings settings;
    settings.clear();
    // Written out at once, so that a window built right after reads the emptied store.
    settings.sync();
    windowsupport::clearStoredPassword();
}

void storeEntries(const QString &address, const QString &user, const QString &password)
{
    QSettings settings;
    settings.setValue(QStringLiteral("address"), address);
    settings.setValue(QStringLiteral("username"), user);
    settings.setValue(QStringLiteral("password"), password);
    // Flushed before returning, so that a window built next reads these three values.
    settings.sync();
}

Site::Site()
{
    process.setProgram(qEnvironmentVariable("KESTOV_BINARY_DIR")
                       + QStringLiteral("/tools/site-standin/kestov-site-standin"));
    // The child's stderr goes straight to the test's stderr, while its stdout stays readable so
    // that start can find the port line.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

Site::~Site()
{
    stop();
}

void Site::start(const QStringList &arguments)
{
    // QVERIFY2 returns only from this method, which is why callers check
    // QTest::currentTestFailed() afterwards.
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // The record file comes first, ahead of the caller's arguments, and records() reads the same
    // path back.
    process.setArguments(QStringList { QStringLiteral("--record"), dir.filePath("record.jsonl") }
                         + arguments);
    process.start(QIODevice::ReadOnly);
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    const QRegularExpression portLine(QStringLiteral("^PORT (\\d+)\\n"));
    QByteArray output;
    // Each poll appends whatever new stdout has arrived to output before matching, so a port line
    // split across reads is still found. The pattern is anchored, so the very first line must be
    // "PORT <digits>".
    QTRY_VERIFY2_WITH_TIMEOUT(
        (output += process.readAllStandardOutput(),
         portLine.match(QString::fromLatin1(output)).hasMatch()),
        qPrintable(QStringLiteral("the site names no port: ") + QString::fromLatin1(output)),
        10000);
    // The match is run again on the whole output gathered so far; for an output "PORT 40123\n",
    // captured(1) gives 40123.
    listenPort = portLine.match(QString::fromLatin1(output)).captured(1).toInt();
}

void Site::stop()
{
    // This makes stop a no-op for a site that never started or already ended, so the destructor
    // can always call it.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // The site gets up to 5 s to end after terminate, then it is killed and waited for another 5
    // s.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString Site::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(listenPort);
}

QList<QJsonObject> Site::records() const
{
    QList<QJsonObject> list;
    QFile file(dir.filePath("record.jsonl"));
    // If the file is missing, for example because nothing was recorded yet, the result is an empty
    // list.
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Each non-empty line becomes one object. A line that is not a JSON object still adds an
        // entry, which is an empty object.
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    }
    return list;
}

PanelWatcher::PanelWatcher(QMainWindow *mainWindow) : window(mainWindow)
{
    // Runs inside the panels' own event loops as well, which is where it has to act.
    timer.setInterval(10);
    // The timer lives in this object and fires from any running event loop, including a panel's
    // modal one, so check runs while a panel blocks the test.
    connect(&timer, &QTimer::timeout, this, &PanelWatcher::check);
    timer.start();
}

QList<DialogBox *> PanelWatcher::openPanels() const
{
    return windowsupport::openPanels(window);
}

QString PanelWatcher::textOf(DialogBox *panel)
{
    return windowsupport::panelText(panel);
}

QStringList PanelWatcher::texts() const
{
    QStringList opened;
    // Only the "open " entries are kept, with their 5-character prefix removed; "closed " entries
    // and entries the test added itself are skipped.
    for (const QString &entry : journal) {
        if (entry.startsWith(QLatin1String("open ")))
            opened << entry.mid(5);
    }
    return opened;
}

void PanelWatcher::check()
{
    const QList<DialogBox *> panels = openPanels();
    for (DialogBox *panel : panels) {
        // seen holds QPointers. When a panel is destroyed its entry turns null, so a later panel
        // at the same address still counts as new.
        if (seen.contains(panel))
            continue;
        seen << panel;
        journal << QStringLiteral("open ") + textOf(panel);
        if (onOpened)
            onOpened(panel);
    }
    // A panel is closed only on ticks when hold is unset or returns false. At most one panel
    // closes per tick.
    if (panels.isEmpty() || (hold && hold()))
        return;
    // The panel on top first, as an operator would have to.
    DialogBox *top = panels.last();
    journal << QStringLiteral("closed ") + textOf(top);
    // The OK button is clicked when it is visible, so the panel's own button handling runs;
    // otherwise the panel is accepted directly.
    auto *ok = top->findChild<QPushButton *>(QStringLiteral("okButton"));
    if (ok && ok->isVisible())
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        top->accept();
}

// panels is built from &window, which works because window is declared before panels and is
// therefore constructed first.
Window::Window() : panels(&window)
{
    // As the program does; a panel of a hidden window would never show.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

Window::~Window()
{
    // A panel still open holds a slot of the window on the stack below us.
    panels.hold = nullptr;
    // With hold cleared, the watcher closes every remaining panel; the destructor waits up to 5 s
    // for that before the window is torn down.
    QTRY_VERIFY_WITH_TIMEOUT(panels.openPanels().isEmpty(), 5000);
}

QString Window::text(const char *lineEditName) const
{
    // findChild returns null when no line edit has that name, and the call then dereferences it;
    // only click checks its button first.
    return window.findChild<QLineEdit *>(QLatin1String(lineEditName))->text();
}

void Window::setText(const char *lineEditName, const QString &text)
{
    window.findChild<QLineEdit *>(QLatin1String(lineEditName))->setText(text);
}

void Window::click(const char *buttonName)
{
    auto *button = window.findChild<QPushButton *>(QLatin1String(buttonName));
    // When the button is missing, the test fails and the failure message carries the button's
    // name.
    QVERIFY2(button, buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList Window::logLines() const
{
    const QString text
        = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
    QStringList lines;
    // Without this check, an empty log would split into one empty line.
    if (text.isEmpty())
        return lines;
    // mid(13) removes a "hh:mm:ss.zzz " stamp, which is 12 characters plus a space.
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines << line.mid(13);
    return lines;
}

bool Window::logLinesStamped() const
{
    const QString text
        = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
    // An empty log splits into a single empty line, which has no stamp, so the result for an empty
    // log is false.
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!stamp.match(line).hasMatch())
            return false;
    }
    return true;
}

QList<QTime> Window::logTimes() const
{
    const QString text
        = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
    QList<QTime> times;
    if (text.isEmpty())
        return times;
    for (const QString &line : text.split(QLatin1Char('\n')))
        times << QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
    return times;
}

QLabel *Window::internetIcon() const
{
    return window.findChild<QLabel *>(QStringLiteral("LabelInternetConnect"));
}

void Window::postDocument(const QJsonDocument &document)
{
    // As the link delivers it; the link itself is tested on its own.
    QVERIFY(QMetaObject::invokeMethod(&window, "processJsonDoc", Qt::DirectConnection,
                                      Q_ARG(QJsonDocument, document)));
}

QImage passImage()
{
    // Both status pictures and imageOf convert to ARGB32, so that comparisons between them do not
    // depend on the format each image was loaded in.
    return QImage(QStringLiteral(":/pass.png")).convertToFormat(QImage::Format_ARGB32);
}

QImage failImage()
{
    return QImage(QStringLiteral(":/fail.png")).convertToFormat(QImage::Format_ARGB32);
}

QImage imageOf(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
}

QJsonArray fieldPairs(const QStringList &namesAndValues)
{
    QJsonArray pairs;
    // Items are paired two at a time, and an odd last item is dropped: {"a","1","b"} gives
    // [["a","1"]].
    for (int i = 0; i + 1 < namesAndValues.size(); i += 2)
        pairs.append(QJsonArray { namesAndValues.at(i), namesAndValues.at(i + 1) });
    return pairs;
}

QStringList windowMessages(const LogCapture &log)
{
    QStringList texts;
    for (const LogEntry &entry : log.entries()) {
        // Only messages whose source path ends in app/mainwindow.cpp are kept.
        if (entry.file.endsWith(QLatin1String("app/mainwindow.cpp")))
            texts << entry.text;
    }
    return texts;
}

} // namespace relay
