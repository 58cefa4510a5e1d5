// Where the keyboard goes while message panels open and close over a window.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps the open panels, newest last, and the widget that had the keyboard before the first one
// opened. The newest open panel holds the keyboard; once none is left, that widget has it back.
class FocusHandBack : public QObject
{
    Q_OBJECT

public:
    explicit FocusHandBack(QObject *parent = nullptr);

    // Follows panel from now on: gives it the keyboard when it shows, hands it on when it hides.
    // When no panel is open yet, window's focus widget is the operator's, so this comes before
    // the panel shows.
    void watch(QWidget *panel, QWidget *window);

    // The steps of watch(), apart from the toolkit, so that the rule can be followed in a table.
    void noteBefore(QWidget *focusWidget);
    void shown(QWidget *panel);
    void hidden(QWidget *panel);
    // The widget that should have the keyboard now; null when no panel is open and the widget
    // from before is gone.
    QWidget *holder() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QWidget>> panels;
    QPointer<QWidget> before;
};
