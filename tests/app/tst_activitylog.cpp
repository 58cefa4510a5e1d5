// The log pane fed line by line by the pane's own append and fed through the activity log must
// read the same at once, and scroll the same once the turn is over.
#include "activitylog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

enum class Start { Bottom, Top, Middle };
// What the operator does with the scroll bar after the lines came and before the turn ends.
enum class Action { None, ToTop, ToBottom };

QStringList numbered(int count, const QString &text)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1 %2").arg(i).arg(text);
    return lines;
}

QPlainTextEdit *newPane(QWidget *parent)
{
    auto *pane = new QPlainTextEdit(parent);
    pane->setUndoRedoEnabled(false);
    pane->setReadOnly(true);
    pane->setFixedSize(520, 140);
    return pane;
}

int topLine(QPlainTextEdit *pane)
{
    return pane->cursorForPosition(QPoint(1, 1)).blockNumber();
}

QImage onScreen(QWidget *widget)
{
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), origin.x(), origin.y(), widget->width(),
                     widget->height())
        .toImage();
}

void endTurn()
{
    // Posted work, then the repaint it asked for.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Action)

class tst_ActivityLog : public QObject
{
    Q_OBJECT

private slots:
    void likeTheOwnAppend_data();
    void likeTheOwnAppend();
    void oneCatchUpPerTurn();
};

void tst_ActivityLog::likeTheOwnAppend_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QStringList>("burst");
    QTest::addColumn<Action>("action");
    // The scroll bar counts a wrapped line as one until it is laid out, which the pane does when
    // it needs the line: its range follows from the order of things, and only its position and
    // the lines in view are compared.
    QTest::addColumn<bool>("wrapped");

    const QString shortText = QStringLiteral("Envoi des données sur internet...");
    const QString longText = QStringLiteral("Réponse du site web KESTOV: ").repeated(8);
    QTest::newRow("empty pane, one line") << true << QStringList() << Start::Bottom
                                          << QStringList { shortText } << Action::None << false;
    QTest::newRow("lines that still fit") << true << numbered(2, shortText) << Start::Bottom
                                          << numbered(2, shortText) << Action::None << false;
    QTest::newRow("empty pane, burst") << true << QStringList() << Start::Bottom
                                       << numbered(30, shortText) << Action::None << false;
    QTest::newRow("at the bottom, burst") << true << numbered(40, shortText) << Start::Bottom
                                          << numbered(12, shortText) << Action::None << false;
    QTest::newRow("at the bottom, wrapped lines") << true << numbered(10, longText) << Start::Bottom
                                                  << numbered(5, longText) << Action::None << true;
    QTest::newRow("at the bottom, line breaks and empty texts")
        << true << numbered(20, shortText) << Start::Bottom
        << QStringList { "a\nb\n\nc", QString(), "\n", shortText } << Action::None << false;
    QTest::newRow("scrolled to the top") << true << numbered(40, shortText) << Start::Top
                                         << numbered(12, shortText) << Action::None << false;
    QTest::newRow("scrolled to the middle, wrapped lines")
        << true << numbered(30, longText) << Start::Middle << numbered(12, longText) << Action::None
        << true;
    QTest::newRow("at the bottom, scrolls up before the turn ends")
        << true << numbered(40, shortText) << Start::Bottom << numbered(12, shortText)
        << Action::ToTop << false;
    QTest::newRow("at the top, scrolls down before the turn ends")
        << true << numbered(40, shortText) << Start::Top << numbered(12, shortText)
        << Action::ToBottom << false;
    QTest::newRow("hidden pane") << false << numbered(40, shortText) << Start::Bottom
                                 << numbered(12, shortText) << Action::None << false;
}

void tst_ActivityLog::likeTheOwnAppend()
{
    QFETCH(bool, shown);
    QFETCH(QStringList, before);
    QFETCH(Start, start);
    QFETCH(QStringList, burst);
    QFETCH(Action, action);
    QFETCH(bool, wrapped);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QPlainTextEdit *reference = newPane(&window);
    QPlainTextEdit *pane = newPane(&window);
    layout->addWidget(reference);
    layout->addWidget(pane);
    auto *log = new ActivityLog(pane);
    if (shown) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    for (const QString &line : before) {
        reference->appendPlainText(line);
        log->append(line);
    }
    endTurn();
    QScrollBar *referenceBar = reference->verticalScrollBar();
    QScrollBar *bar = pane->verticalScrollBar();
    if (!wrapped)
        QCOMPARE(bar->maximum(), referenceBar->maximum());
    QCOMPARE(bar->value(), referenceBar->value());
    for (QScrollBar *each : { referenceBar, bar }) {
        if (start == Start::Top)
            each->setValue(0);
        else if (start == Start::Middle)
            each->setValue(each->maximum() / 2);
    }

    for (const QString &line : burst) {
        reference->appendPlainText(line);
        log->append(line);
        // Whoever reads the pane reads every line so far.
        QCOMPARE(pane->toPlainText(), reference->toPlainText());
    }
    QCOMPARE(pane->document()->blockCount(), reference->document()->blockCount());
    for (QScrollBar *each : { referenceBar, bar }) {
        if (action == Action::ToTop)
            each->triggerAction(QAbstractSlider::SliderToMinimum);
        else if (action == Action::ToBottom)
            each->triggerAction(QAbstractSlider::SliderToMaximum);
    }
    endTurn();

    QCOMPARE(pane->toPlainText(), reference->toPlainText());
    if (!wrapped)
        QCOMPARE(bar->maximum(), referenceBar->maximum());
    QCOMPARE(bar->value(), referenceBar->value());
    QCOMPARE(topLine(pane), topLine(reference));
    QCOMPARE(bar->value() == bar->maximum(), referenceBar->value() == referenceBar->maximum());
    // What is on screen, not what a fresh paint would give: a line left unpainted shows here.
    // The scroll bar shows itself a turn later.
    if (shown && !wrapped)
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(pane), onScreen(reference), 2000);
    // The rows scroll for real.
    if (shown && !wrapped && before.size() > 20 && action == Action::None)
        QCOMPARE(bar->value() == bar->maximum(), start == Start::Bottom);
}

void tst_ActivityLog::oneCatchUpPerTurn()
{
    QPlainTextEdit pane;
    pane.setFixedSize(320, 140);
    new ActivityLog(&pane);
    auto *log = pane.findChild<ActivityLog *>();
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy ranges(pane.verticalScrollBar(), &QScrollBar::rangeChanged);

    for (const QString &line : numbered(50, QStringLiteral("ligne")))
        log->append(line);
    QCOMPARE(ranges.count(), 0);
    endTurn();
    // The pane learnt of the fifty lines at once.
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
    QVERIFY(topLine(&pane) > 40);
}

QTEST_MAIN(tst_ActivityLog)
#include "tst_activitylog.moc"
