#include "datepicker.h"

#include "diag.h"
#include "ui_datepicker.h"

DatePicker::DatePicker(QWidget *parent) : QDialog(parent), ui(new Ui_DatePicker), selectedDate()
{
    ui->setupUi(this);
    setWindowTitle(tr(" Choisir une date "));
    // A close button, but no context-help button in the title bar.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    connect(ui->calendarWidget, &QCalendarWidget::clicked, this, &DatePicker::dateClicked);
}

DatePicker::~DatePicker()
{
    delete ui;
}

QDate DatePicker::getSelectedDate()
{
    return ui->calendarWidget->selectedDate();
}

void DatePicker::dateClicked(const QDate &date)
{
    qDebug() << "Click date";
    // Clicking the day already clicked confirms it; the calendar turns a double-click into one
    // click only, so it takes two separate clicks.
    const bool confirmed = date == selectedDate;
    selectedDate = date;
    if (confirmed)
        accept();
}
