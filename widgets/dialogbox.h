// The message panel: a frameless band inside its parent window, with an icon, a text and
// up to two buttons.
#pragma once

#include "msgbox.h"

#include <QDialog>

class QKeyEvent;
class Ui_DialogBox;

class DialogBox : public QDialog
{
    Q_OBJECT

public:
    DialogBox(MsgBox::MsgIcon icon, const QString &text, const QString &cancelText,
              const QString &okText, QWidget *parent);
    ~DialogBox() override;

protected:
    // Ends the tab chain at the panel while it is shown: as a child of the window, it would
    // otherwise hand the focus on to the form behind the curtain.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui_DialogBox *ui;
};
