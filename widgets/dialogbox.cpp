#include "dialogbox.h"

#include "diag.h"
#include "ui_dialogbox.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

QString iconPath(MsgBox::MsgIcon icon)
{
    switch (icon) {
    case MsgBox::Idea:
        return QStringLiteral(":/tango-idea.png");
    case MsgBox::Info:
        return QStringLiteral(":/tango-info.png");
    case MsgBox::Question:
        return QStringLiteral(":/tango-question.png");
    case MsgBox::Warning:
        return QStringLiteral(":/tango-warning.png");
    case MsgBox::Critical:
        return QStringLiteral(":/tango-critical.png");
    }
    return QString();
}

} // namespace

DialogBox::DialogBox(MsgBox::MsgIcon icon, const QString &text, const QString &cancelText,
                     const QString &okText, QWidget *parent)
    : QDialog(parent), ui(new Ui_DialogBox)
{
    ui->setupUi(this);
    // No window type left: the panel becomes a plain child drawn inside the parent.
    setWindowFlags(Qt::FramelessWindowHint);

    const int width = parent->width();
    const int height = parent->height();
    resize(width, height / 2);
    move(0, height / 4);
    setFocus(Qt::PopupFocusReason);

    if (!okText.isEmpty())
        ui->okButton->setText(okText);
    else
        ui->okButton->hide();
    if (!cancelText.isEmpty())
        ui->cancelButton->setText(cancelText);
    else
        ui->cancelButton->hide();
    // Inside a QDialog a push button would take Enter as a click once Tab gives it the focus.
    for (QPushButton *button : { ui->cancelButton, ui->okButton })
        button->setAutoDefault(false);
    // The text may carry a host or a name from outside: shown as written, never as markup.
    ui->label->setTextFormat(Qt::PlainText);
    ui->label->setText(text);

    const QString path = iconPath(icon);
    if (!path.isEmpty()) {
        const QPixmap picture(path);
        if (!picture.isNull())
            ui->iconLabel->setPixmap(picture);
    }
}

DialogBox::~DialogBox()
{
    delete ui;
}

bool DialogBox::focusNextPrevChild(bool next)
{
    // A closing panel is asked to move the focus off itself when no one could take it back: the
    // window's own chain gives it to a widget of the form, where a button of ours would lose it.
    if (!isVisible())
        return QDialog::focusNextPrevChild(next);
    QList<QPushButton *> shown;
    for (QPushButton *button : { ui->cancelButton, ui->okButton }) {
        if (button->isVisibleTo(this) && button->isEnabled())
            shown << button;
    }
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (shown.isEmpty()) {
        setFocus(reason);
        return true;
    }
    int at = -1;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i)->hasFocus())
            at = i;
    }
    // From the panel itself, Tab goes to the first button and Backtab to the last.
    if (at < 0)
        at = next ? 0 : shown.size() - 1;
    else
        at = (at + (next ? 1 : shown.size() - 1)) % shown.size();
    shown.at(at)->setFocus(reason);
    return true;
}

void DialogBox::keyPressEvent(QKeyEvent *event)
{
    qDebug() << "Pressing key " << event->key();
    if (event->key() == Qt::Key_Escape)
        reject();
    // Every key stays here: Enter must not press a button, and nothing travels on to the window.
}
