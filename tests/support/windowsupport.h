// What the tests of whole windows share: the program's identity, a clean secret store, and the
// message panels open over a window.
#pragma once

#include "msgbox.h"

#include <QList>
#include <QString>

#include <functional>

class DialogBox;
class QWidget;

namespace windowsupport {

// The names that fix where the program keeps its settings, as main() sets them.
void setApplicationNames();

// Removes the program's password item from the secret store; returns what went wrong, if anything.
QString clearStoredPassword();

// The visible message panels over the window, oldest (lowest) first.
QList<DialogBox *> openPanels(QWidget *window);
QString panelText(DialogBox *panel);

// Calls MsgBox::popup and runs act inside the panel's event loop, if a panel opens over the
// window. Whatever act leaves open is rejected afterwards, so that a failed check cannot leave the
// test waiting.
int popupAndAct(QWidget *window, int id, const std::function<void(DialogBox *panel)> &act,
                const QString &cancelText, const QString &okText, const QString &text,
                MsgBox::MsgIcon icon = MsgBox::Critical);

} // namespace windowsupport
