// Helpers for the tests that build the whole main window: a clean start, the message panels that
// open over it, its activity log and the announcements that reach it.
#pragma once

#include "dialogbox.h"
#include "logcapture.h"
#include "windowsupport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>

#include <functional>

namespace windowtesting {

// Inside scripts/with-session.sh the secret store is a private one that tests may change.
inline bool realSecretStore()
{
    return qgetenv("KESTOV_IN_SESSION") == "1";
}

// Settings where the program keeps its own. Outside a private session, a bus that does not exist
// makes every secret-store call fail at once, so that no one's own passwords are reached.
inline void prepareProcess()
{
    windowsupport::setApplicationNames();
    if (!realSecretStore())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestov-test-bus");
}

// Empties the settings and, in a private session, removes the program's password item. Returns
// an explanation when the item could not be removed.
inline QString resetStores()
{
    QSettings().clear();
    if (!realSecretStore())
        return QString();
    return windowsupport::clearStoredPassword();
}

template<typename T> T *widget(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("The window has no widget named %s", name);
    return found;
}

inline QImage imageOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QImage pictureOf(QWidget *window, const char *labelName)
{
    return imageOf(widget<QLabel>(window, labelName)->pixmap(Qt::ReturnByValue));
}

inline QImage resourceImage(const QString &path)
{
    return imageOf(QPixmap(path));
}

// The activity log's lines with the leading time taken off. A first line of a paragraph whose
// time is missing or malformed stays whole, so that a comparison shows it.
inline QStringList activityLines(QWidget *window)
{
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList lines;
    const QString text = widget<QPlainTextEdit>(window, "plainTextEdit")->toPlainText();
    if (text.isEmpty())
        return lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = time.match(line);
        if (match.hasMatch())
            line.remove(0, match.capturedLength());
        lines << line;
    }
    return lines;
}

using windowsupport::openPanels;
using windowsupport::panelText;

enum class CloseBy { Ok, Escape };

// Looks for message panels over the window from inside whatever event loop runs, notes each one
// as it opens, and closes the topmost one once `ready` agrees (or after about five seconds, so that
// a fault can never leave a test waiting in a panel).
class PanelWatcher
{
public:
    struct Opened
    {
        QString text;
        QStringList below; // the panels already open beneath it, oldest first
    };
    using Ready = std::function<bool(const QString &text)>;
    using OnOpened = std::function<void(const QString &text)>;

    explicit PanelWatcher(QWidget *watched, Ready closeWhen = {}, CloseBy closeBy = CloseBy::Ok,
                          OnOpened whenOpened = {})
        : window(watched),
          ready(std::move(closeWhen)),
          how(closeBy),
          onOpened(std::move(whenOpened))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }

    QList<Opened> opened;

    QStringList texts() const
    {
        QStringList list;
        for (const Opened &panel : opened)
            list << panel.text;
        return list;
    }

private:
    void look()
    {
        if (!window)
            return;
        const QList<DialogBox *> panels = openPanels(window);
        QStringList below;
        for (DialogBox *panel : panels) {
            if (!isKnown(panel)) {
                known << panel;
                opened << Opened { panelText(panel), below };
                looks = 0;
                if (onOpened)
                    onOpened(panelText(panel));
            }
            below << panelText(panel);
        }
        if (panels.isEmpty())
            return;
        DialogBox *top = panels.last();
        if ((ready && !ready(panelText(top))) && ++looks < 500)
            return;
        looks = 0;
        if (how == CloseBy::Escape)
            QTest::keyClick(top, Qt::Key_Escape);
        else
            QTest::mouseClick(widget<QPushButton>(top, "okButton"), Qt::LeftButton);
    }

    bool isKnown(DialogBox *panel) const
    {
        for (const QPointer<DialogBox> &seen : known) {
            if (seen == panel)
                return true;
        }
        return false;
    }

    QPointer<QWidget> window;
    Ready ready;
    CloseBy how;
    OnOpened onOpened;
    QTimer timer;
    QList<QPointer<DialogBox>> known;
    int looks = 0;
};

inline int countOf(const LogCapture &log, const QString &text)
{
    return log.texts().count(text);
}

// Waits until the window's discovery thread has bound its port and returns it; 0 when it found
// none.
inline quint16 discoveryPort(const LogCapture &log)
{
    for (int i = 0; i < 500 && !log.texts().contains(QStringLiteral("UDP listener started")); ++i)
        QTest::qWait(10);
    const QStringList texts = log.texts();
    if (!texts.contains(QStringLiteral("UDP listener started")))
        return 0;
    // Another copy of the program (or a test running beside) may hold the first port.
    return texts.contains(QStringLiteral("Cannot init udp socket on port 5433")) ? 5434 : 5433;
}

// Announces a scoring server the way the real one does; returns the socket's error, if any.
inline QString announce(quint16 discovery, const QString &host, int port)
{
    QUdpSocket sender;
    const QByteArray datagram = "KESTOV,1,srv," + host.toUtf8() + ",x," + QByteArray::number(port);
    if (sender.writeDatagram(datagram, QHostAddress::LocalHost, discovery) != datagram.size())
        return sender.errorString();
    return QString();
}

} // namespace windowtesting
