#pragma once

#include <QDate>
#include <QDialog>

class Ui_DatePicker;

// Modal calendar from which the operator picks the event's date. OK accepts, and so does a
// second click on the same day; the caller reads the calendar's selection once it is accepted.
class DatePicker : public QDialog
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);
    ~DatePicker() override;

    QDate getSelectedDate();

private slots:
    void dateClicked(const QDate &date);

private:
    Ui_DatePicker *ui;
    // Day of the last click; null until the first one, so that a first click never accepts.
    QDate selectedDate;
};
