// What the tests of whole windows share: the program's identity, a clean secret store, and the
// message panels open over a window.
#pragma once

#include <QList>
#include <QString>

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

} // namespace windowsupport
