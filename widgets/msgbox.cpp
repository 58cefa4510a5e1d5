#include "msgbox.h"

#include "diag.h"
#include "dialogbox.h"
#include "focushandback.h"

#include <QGraphicsOpacityEffect>
#include <QMainWindow>
#include <QWidget>

QMainWindow *MsgBox::_mainWindow = nullptr;
QWidget *MsgBox::_curtain = nullptr;
int MsgBox::_currentId = -1;
int MsgBox::openPanels = 0;
FocusHandBack *MsgBox::focus = nullptr;

void MsgBox::init(QMainWindow *mainWindow)
{
    _mainWindow = mainWindow;
    _curtain = new QWidget;
    _curtain->setGraphicsEffect(new QGraphicsOpacityEffect);
    // Made after the form, so it lies above every widget of it and below every panel made later.
    _curtain->setParent(mainWindow);
    _curtain->move(0, 0);
    _curtain->hide();
    _curtain->setFixedWidth(2000);
    _curtain->setFixedHeight(2000);
    _currentId = -1;
    focus = new FocusHandBack(mainWindow);
}

int MsgBox::popup(MsgIcon icon, const QString &text, const QString &cancelText,
                  const QString &okText, int id)
{
    if (_currentId >= 0 && id == _currentId)
        return 1;
    if (!_mainWindow) {
        qDebug() << "No window for message panels yet, not showing" << diag::quoted(text);
        return 0;
    }
    if (openPanels >= maxOpenPanels) {
        qDebug() << "Too many message panels open, not showing" << diag::quoted(text);
        return 0;
    }

    _curtain->show();
    _currentId = id;
    int result = 0;
    {
        DialogBox panel(icon, text, cancelText, okText, _mainWindow);
        focus->watch(&panel, _mainWindow);
        ++openPanels;
        result = panel.exec();
        --openPanels;
        // Also when outer panels are still open: they stay, but no longer hold the pointer.
        _curtain->hide();
        _currentId = -1;
    }
    return result;
}
