// Message panels over the main window, with a curtain that keeps the pointer off the window.
#pragma once

#include <QString>

class FocusHandBack;
class QMainWindow;
class QWidget;

class MsgBox
{
public:
    enum MsgIcon : int { Idea = 0, Info = 1, Question = 2, Warning = 3, Critical = 4 };

    // Panels open inside one another while calls keep coming; beyond this many, a call is dropped
    // so that a burst of failures cannot nest event loops without end.
    static constexpr int maxOpenPanels = 8;

    MsgBox() = delete;

    static void init(QMainWindow *mainWindow);
    // Returns 1 when the panel was accepted, or held back because a panel of the same id is open;
    // 0 when it was rejected or not shown at all.
    static int popup(MsgIcon icon, const QString &text, const QString &cancelText,
                     const QString &okText, int id);

private:
    static QMainWindow *_mainWindow;
    static QWidget *_curtain;
    static int _currentId;
    static int openPanels;
    // The keyboard follows the panels and comes back to the operator's widget after the last.
    static FocusHandBack *focus;
};
