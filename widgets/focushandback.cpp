#include "focushandback.h"

#include <QEvent>

FocusHandBack::FocusHandBack(QObject *parent) : QObject(parent) { }

void FocusHandBack::watch(QWidget *panel, QWidget *window)
{
    noteBefore(window->focusWidget());
    panel->installEventFilter(this);
}

void FocusHandBack::noteBefore(QWidget *focusWidget)
{
    // While a panel is open, the focus widget is that panel, not the operator's.
    panels.removeAll(nullptr);
    if (panels.isEmpty())
        before = focusWidget;
}

void FocusHandBack::shown(QWidget *panel)
{
    panels.removeAll(panel);
    panels.append(panel);
}

void FocusHandBack::hidden(QWidget *panel)
{
    panels.removeAll(panel);
    // A panel destroyed without hiding leaves a null behind.
    panels.removeAll(nullptr);
}

QWidget *FocusHandBack::holder() const
{
    for (int i = panels.size() - 1; i >= 0; --i) {
        if (panels.at(i))
            return panels.at(i);
    }
    return before;
}

bool FocusHandBack::eventFilter(QObject *watched, QEvent *event)
{
    auto *panel = qobject_cast<QWidget *>(watched);
    if (!panel || panel->isWindow())
        return false;
    switch (event->type()) {
    case QEvent::Show:
        shown(panel);
        // Given while visible, the focus is recorded on the window too, so that an inactive
        // window hands it to the panel when it is activated, not to its old focus widget.
        panel->setFocus(Qt::PopupFocusReason);
        break;
    case QEvent::Hide:
        hidden(panel);
        // Otherwise the toolkit moves the focus on along the tab chain, out of the panels.
        if (QWidget *next = holder())
            next->setFocus(Qt::PopupFocusReason);
        break;
    default:
        break;
    }
    return false;
}
