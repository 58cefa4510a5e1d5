/*
 * Gives window tests the application names that settings depend on and clears the stored password
 * by running secret-tool. It also finds the visible DialogBox children of a window and answers a
 * MsgBox::popup from within its own event loop. popupAndAct counts the panels first, then posts a
 * zero-delay timer, which can only fire once popup runs an event loop, and acts on the newest
 * panel.
 */
#include "windowsupport.h"

#include "dialogbox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace windowsupport {

void setApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KESTOV"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestov.example"));
    QCoreApplication::setApplicationName(QStringLiteral("KESTOV Internet"));
}

QString clearStoredPassword()
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // Exits with 1 when there was nothing to clear; that is fine too.
    tool.start(QStringLiteral("secret-tool"),
               { QStringLiteral("clear"), QStringLiteral("application"),
                 QStringLiteral("KESTOV Internet"), QStringLiteral("field"),
                 QStringLiteral("password") });
    // Only a timeout, a failure to start or a crash count as failure; the exit code is not
    // checked, so exit 1 passes. The merged output is added to the error text.
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("secret-tool clear: ") + tool.errorString()
            + QString::fromUtf8(tool.readAll());
    return QString();
}

QList<DialogBox *> openPanels(QWidget *window)
{
    QList<DialogBox *> panels;
    // Only direct children, in child order, so the last one is the newest.
    for (QObject *child : window->children()) {
        auto *panel = qobject_cast<DialogBox *>(child);
        if (panel && panel->isVisible())
            panels << panel;
    }
    return panels;
}

QString panelText(DialogBox *panel)
{
    auto *label = panel->findChild<QLabel *>(QStringLiteral("label"));
    return label ? label->text() : QString();
}

int popupAndAct(QWidget *window, int id, const std::function<void(DialogBox *panel)> &act,
                const QString &cancelText, const QString &okText, const QString &text,
                MsgBox::MsgIcon icon)
{
    // Counting first keeps a panel that was already open from being taken for the new one: with
    // one open before and two seen by the timer, act gets the second.
    const int before = openPanels(window).size();
    // Destroyed when popup returns, which drops the timer of a call that showed nothing.
    std::unique_ptr<QObject> context(new QObject);
    QTimer::singleShot(0, context.get(), [window, before, act] {
        const QList<DialogBox *> panels = openPanels(window);
        if (panels.size() <= before)
            return;
        // act may close or delete the panel; QPointer becomes null then, so reject is called only
        // on a panel that still exists and is still visible.
        QPointer<DialogBox> panel = panels.last();
        act(panel);
        if (panel && panel->isVisible())
            panel->reject();
    });
    // Returns whatever popup returns, including after the panel was rejected.
    return MsgBox::popup(icon, text, cancelText, okText, id);
}

} // namespace windowsupport
