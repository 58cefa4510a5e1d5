#include "windowsupport.h"

#include "dialogbox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>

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
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("secret-tool clear: ") + tool.errorString()
            + QString::fromUtf8(tool.readAll());
    return QString();
}

QList<DialogBox *> openPanels(QWidget *window)
{
    QList<DialogBox *> panels;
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

} // namespace windowsupport
