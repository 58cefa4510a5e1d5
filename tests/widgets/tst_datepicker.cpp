/*
 * Tests DatePicker by driving its calendar with real mouse and key events on the calendar's table
 * view. clickSequences runs each list of steps from a zero-delay timer inside exec, so the dialog
 * is modal and shown while the steps run. If a step fails or the list ends with the dialog still
 * open, the timer lambda ends the dialog with stillOpen so that exec returns. Cells are found by
 * the day text in the view's model and limited to days 14 to 21 of the shown month, so a day
 * number cannot also match a neighbouring month's days in the grid.
 */
#include "datepicker.h"
#include "logcapture.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// One user action per value; perform turns each into events, and ClickSecond acts on the day after
// the one ClickFirst uses.
enum Step {
    ClickFirst,
    ClickSecond,
    DoubleClickFirst,
    KeyRight,
    PressOk,
    PressCancel,
    PressEscape,
    CloseWindow,
};

// Which date getSelectedDate must return once the sequence has ended.
enum Expected { Today, FirstDay, SecondDay };

// done() code that tells a dialog left open after the last step from a real result.
const int stillOpen = 42;

// Returns null if the dialog has no child with that object name; callers check.
QCalendarWidget *calendarOf(DatePicker &picker)
{
    return picker.findChild<QCalendarWidget *>(QStringLiteral("calendarWidget"));
}

// The calendar's own view, so that clicks take the path of a real mouse click.
QTableView *viewOf(DatePicker &picker)
{
    QCalendarWidget *calendar = calendarOf(picker);
    return calendar ? calendar->findChild<QTableView *>() : nullptr;
}

// The cell showing a day, searched in the given rows of the day grid (the header row and the
// week-number column left out). Days 14 to 21 show once only, always in the month shown.
QModelIndex cellWithDay(QCalendarWidget *calendar, QTableView *view, int day, int firstGridRow,
                        int lastGridRow)
{
    // The model counts the header row and the week-number column when they are shown, so the grid
    // begins at row or column 1 for each one present.
    const int firstRow
        = calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int firstColumn
        = calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    QAbstractItemModel *model = view->model();
    for (int row = firstRow + firstGridRow; row <= firstRow + lastGridRow; ++row) {
        for (int column = firstColumn; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            // Cells are matched by their displayed text, so the first match in row order wins;
            // this is why callers limit the rows or the days they search.
            if (index.data().toString() == QString::number(day))
                return index;
        }
    }
    return QModelIndex();
}

QModelIndex cellOf(DatePicker &picker, const QDate &date)
{
    QCalendarWidget *calendar = calendarOf(picker);
    // Any other date returns an invalid index, which the caller's QVERIFY turns into a failure.
    if (date.year() != calendar->yearShown() || date.month() != calendar->monthShown()
        || date.day() < 14 || date.day() > 21)
        return QModelIndex();
    // Rows 0 to 5 cover the calendar's six weeks.
    return cellWithDay(calendar, viewOf(picker), date.day(), 0, 5);
}

void clickCell(QTableView *view, const QModelIndex &index)
{
    // Clicks the viewport at the cell's centre, where the view receives its mouse events.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(index).center());
}

// What the window system delivers for a double-click: press, release, double-click, release.
void doubleClickCell(QTableView *view, const QModelIndex &index)
{
    const QPoint pos = view->visualRect(index).center();
    QWidget *viewport = view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, pos);
    // QTest has no call for this sequence, so the double-click event is built and sent by hand
    // between the two releases.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, pos, viewport->mapToGlobal(pos),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &doubleClick);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, pos);
}

void pressButton(DatePicker &picker, QDialogButtonBox::StandardButton which)
{
    // A failed QVERIFY here returns only from this helper; the step loop sees the failure through
    // currentTestFailed.
    auto *box = picker.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QPushButton *button = box->button(which);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void perform(DatePicker &picker, Step step, const QDate &first, const QDate &second)
{
    QTableView *view = viewOf(picker);
    QVERIFY(view);
    switch (step) {
    case ClickFirst:
    case ClickSecond:
    case DoubleClickFirst: {
        const QModelIndex index = cellOf(picker, step == ClickSecond ? second : first);
        QVERIFY(index.isValid());
        if (step == DoubleClickFirst)
            doubleClickCell(view, index);
        else
            clickCell(view, index);
        break;
    }
    case KeyRight:
        QTest::keyClick(view, Qt::Key_Right);
        break;
    case PressOk:
        pressButton(picker, QDialogButtonBox::Ok);
        break;
    case PressCancel:
        pressButton(picker, QDialogButtonBox::Cancel);
        break;
    case PressEscape:
        // Escape goes to the focused child if there is one, as a real key press would.
        QTest::keyClick(picker.focusWidget() ? picker.focusWidget() : &picker, Qt::Key_Escape);
        break;
    case CloseWindow:
        // What the title bar's close button ends in.
        picker.close();
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Expected)

class tst_DatePicker : public QObject
{
    Q_OBJECT

private slots:
    void clickSequences_data();
    void clickSequences();
    void clickWritesDebugLine();
    void window();
    void daysBeforeMinimumCannotBeClicked();
};

void tst_DatePicker::clickSequences_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("result");
    QTest::addColumn<Expected>("expected");

    // Each row lists the steps, the exec result and the date expected afterwards.
    const int accepted = QDialog::Accepted;
    const int rejected = QDialog::Rejected;
    // Every sequence must end the dialog at its last step and not before.
    QTest::newRow("OK at once") << QVector<Step> { PressOk } << accepted << Today;
    QTest::newRow("one click, then OK")
        << QVector<Step> { ClickFirst, PressOk } << accepted << FirstDay;
    // A second click on the day already clicked accepts the dialog; a click on another day in
    // between starts over, so only the second pair accepts.
    QTest::newRow("two clicks on one day")
        << QVector<Step> { ClickFirst, ClickFirst } << accepted << FirstDay;
    QTest::newRow("another day in between")
        << QVector<Step> { ClickFirst, ClickSecond, ClickSecond } << accepted << SecondDay;
    // The double-click must not end the dialog by itself, since closedAt must be the last step;
    // the click after it is what accepts.
    QTest::newRow("double-click after opening")
        << QVector<Step> { DoubleClickFirst, ClickFirst } << accepted << FirstDay;
    QTest::newRow("keyboard move between clicks")
        << QVector<Step> { ClickFirst, KeyRight, ClickFirst } << accepted << FirstDay;
    // A day reached with the arrow key is not counted as clicked, so ClickSecond must come twice
    // to accept.
    QTest::newRow("day reached by keyboard is no click")
        << QVector<Step> { ClickFirst, KeyRight, ClickSecond, ClickSecond } << accepted
        << SecondDay;
    QTest::newRow("keyboard move, then OK")
        << QVector<Step> { ClickFirst, KeyRight, PressOk } << accepted << SecondDay;
    // Rejecting leaves the clicked day as the selected date.
    QTest::newRow("Cancel") << QVector<Step> { ClickFirst, PressCancel } << rejected << FirstDay;
    QTest::newRow("Escape") << QVector<Step> { PressEscape } << rejected << Today;
    QTest::newRow("Escape after a click")
        << QVector<Step> { ClickFirst, PressEscape } << rejected << FirstDay;
    QTest::newRow("close button") << QVector<Step> { ClickFirst, CloseWindow } << rejected
                                  << FirstDay;
}

void tst_DatePicker::clickSequences()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(int, result);
    QFETCH(Expected, expected);

    // The 15th and 16th of the current month both lie in the 14 to 21 range that cellOf requires.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 15);
    const QDate second = first.addDays(1);

    DatePicker picker(nullptr);
    int closedAt = -1;
    // A zero timer runs the steps inside exec's event loop, after the dialog has been shown.
    QTimer::singleShot(0, &picker, [&] {
        // The inner lambda lets QTRY_VERIFY, QVERIFY and the early returns leave only the step
        // loop, so the cleanup below still runs.
        [&] {
            QTRY_VERIFY(picker.isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(&picker));
            for (int i = 0; i < steps.size(); ++i) {
                perform(picker, steps.at(i), first, second);
                if (QTest::currentTestFailed())
                    return;
                // Records the step at which the dialog went away; the test expects it to be the
                // last one.
                if (!picker.isVisible()) {
                    closedAt = i;
                    return;
                }
            }
        }();
        // Never leave the modal run hanging, whatever went wrong.
        if (picker.isVisible())
            picker.done(stillOpen);
    });
    const int code = picker.exec();
    // After a failed step the dialog was ended with stillOpen, so its result and date mean
    // nothing.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(closedAt, steps.size() - 1);
    QCOMPARE(code, result);
    const QDate expectedDate = expected == Today ? today : expected == FirstDay ? first : second;
    QCOMPARE(picker.getSelectedDate(), expectedDate);
}

void tst_DatePicker::clickWritesDebugLine()
{
    // Only entries logged from datepicker.cpp are counted: one click must produce exactly one
    // debug line reading Click date.
    LogCapture log;
    DatePicker picker(nullptr);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    const QDate today = QDate::currentDate();
    const QModelIndex index = cellOf(picker, QDate(today.year(), today.month(), 15));
    QVERIFY(index.isValid());
    clickCell(viewOf(picker), index);

    QList<LogEntry> ours;
    for (const LogEntry &entry : log.entries()) {
        if (entry.file == QLatin1String("widgets/datepicker.cpp"))
            ours << entry;
    }
    QCOMPARE(ours.size(), 1);
    QCOMPARE(ours.at(0).type, QtDebugMsg);
    QCOMPARE(ours.at(0).text, QStringLiteral("Click date"));
}

void tst_DatePicker::window()
{
    DatePicker picker(nullptr);
    QCOMPARE(picker.objectName(), QStringLiteral("DatePicker"));
    QCOMPARE(picker.windowTitle(), QStringLiteral(" Choisir une date "));
    // Set to exactly Dialog with a close button; the toolkit adds the title and system menu
    // hints that a close button needs, and nothing more.
    QCOMPARE(picker.windowFlags(),
             Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                 | Qt::WindowCloseButtonHint);
    QVERIFY(!picker.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!picker.parent());

    QCalendarWidget *calendar = calendarOf(picker);
    QVERIFY(calendar);
    // Days before 1 January 2014 can't be chosen, and the maximum stays the calendar's default.
    QCOMPARE(calendar->minimumDate(), QDate(2014, 1, 1));
    QCOMPARE(calendar->maximumDate(), QCalendarWidget().maximumDate());
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
    QCOMPARE(picker.getSelectedDate(), QDate::currentDate());
}

void tst_DatePicker::daysBeforeMinimumCannotBeClicked()
{
    DatePicker picker(nullptr);
    QCalendarWidget *calendar = calendarOf(picker);
    QVERIFY(calendar);
    calendar->setSelectedDate(QDate(2014, 1, 15));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));

    // The first row of January 2014 starts with the last days of December 2013.
    QTableView *view = viewOf(picker);
    // Searching row 0 only makes sure the 31 found is December's and not the 31st of January
    // further down.
    const QModelIndex lastOfDecember = cellWithDay(calendar, view, 31, 0, 0);
    QVERIFY(lastOfDecember.isValid());
    // Two clicks that would accept on a valid day emit no clicked signal here and leave the dialog
    // open with its date unchanged.
    QSignalSpy clicks(calendar, &QCalendarWidget::clicked);
    clickCell(view, lastOfDecember);
    clickCell(view, lastOfDecember);
    QVERIFY(clicks.isEmpty());
    QVERIFY(picker.isVisible());
    QCOMPARE(picker.getSelectedDate(), QDate(2014, 1, 15));

    // A date below the minimum, even when set by code, is clamped to the minimum.
    calendar->setSelectedDate(QDate(2013, 12, 31));
    QCOMPARE(picker.getSelectedDate(), QDate(2014, 1, 1));
}

QTEST_MAIN(tst_DatePicker)
#include "tst_datepicker.moc"
