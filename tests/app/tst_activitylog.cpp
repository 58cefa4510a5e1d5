// The log pane fed line by line by the pane's own append and fed through the activity log must
// read the same at once, and scroll the same once the turn is over.
#include "activitylog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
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
    void firstWideLine_data();
    void firstWideLine();
};

void tst_ActivityLog::likeTheOwnAppend_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QStringList>("burst");
    QTest::addColumn<Action>("action");

    const QString shortText = QStringLiteral("Envoi des données sur internet...");
    const QString longText = QStringLiteral("Réponse du site web KESTOV: ").repeated(8);
    QTest::newRow("empty pane, one line")
        << true << QStringList() << Start::Bottom << QStringList { shortText } << Action::None;
    QTest::newRow("lines that still fit") << true << numbered(2, shortText) << Start::Bottom
                                          << numbered(2, shortText) << Action::None;
    QTest::newRow("empty pane, burst")
        << true << QStringList() << Start::Bottom << numbered(30, shortText) << Action::None;
    QTest::newRow("at the bottom, burst") << true << numbered(40, shortText) << Start::Bottom
                                          << numbered(12, shortText) << Action::None;
    QTest::newRow("at the bottom, long lines")
        << true << numbered(10, longText) << Start::Bottom << numbered(5, longText) << Action::None;
    QTest::newRow("at the bottom, line breaks and empty texts")
        << true << numbered(20, shortText) << Start::Bottom
        << QStringList { "a\nb\n\nc", QString(), "\n", shortText } << Action::None;
    QTest::newRow("scrolled to the top")
        << true << numbered(40, shortText) << Start::Top << numbered(12, shortText) << Action::None;
    QTest::newRow("scrolled to the middle, long lines")
        << true << numbered(30, longText) << Start::Middle << numbered(12, longText)
        << Action::None;
    QTest::newRow("at the bottom, scrolls up before the turn ends")
        << true << numbered(40, shortText) << Start::Bottom << numbered(12, shortText)
        << Action::ToTop;
    QTest::newRow("at the top, scrolls down before the turn ends")
        << true << numbered(40, shortText) << Start::Top << numbered(12, shortText)
        << Action::ToBottom;
    QTest::newRow("hidden pane") << false << numbered(40, shortText) << Start::Bottom
                                 << numbered(12, shortText) << Action::None;
}

void tst_ActivityLog::likeTheOwnAppend()
{
    QFETCH(bool, shown);
    QFETCH(QStringList, before);
    QFETCH(Start, start);
    QFETCH(QStringList, burst);
    QFETCH(Action, action);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QPlainTextEdit *reference = newPane(&window);
    QPlainTextEdit *pane = newPane(&window);
    layout->addWidget(reference);
    layout->addWidget(pane);
    auto *log = new ActivityLog(pane);
    // Laid out as the activity log lays out its pane. The pane's own append falls a line behind
    // when the first wide line brings the horizontal scroll bar (firstWideLine), so here the bar
    // stands from the start.
    reference->setLineWrapMode(pane->lineWrapMode());
    reference->document()->setDefaultTextOption(pane->document()->defaultTextOption());
    for (QPlainTextEdit *each : { reference, pane })
        each->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
    QCOMPARE(bar->maximum(), referenceBar->maximum());
    QCOMPARE(bar->value(), referenceBar->value());
    QCOMPARE(topLine(pane), topLine(reference));
    QCOMPARE(bar->value() == bar->maximum(), referenceBar->value() == referenceBar->maximum());
    // What is on screen, not what a fresh paint would give: a line left unpainted shows here.
    // The scroll bar shows itself a turn later.
    if (shown)
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(pane), onScreen(reference), 2000);
    // The rows scroll for real.
    if (shown && before.size() > 20 && action == Action::None)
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

void tst_ActivityLog::firstWideLine_data()
{
    QTest::addColumn<Start>("start");

    QTest::newRow("at the bottom: still follows") << Start::Bottom;
    QTest::newRow("scrolled to the top: stays") << Start::Top;
}

// The first line wider than the pane brings the horizontal scroll bar, which takes height from the
// view a turn later, after the pane has followed the line.
void tst_ActivityLog::firstWideLine()
{
    QFETCH(Start, start);

    QPlainTextEdit *pane = newPane(nullptr);
    std::unique_ptr<QPlainTextEdit> owner(pane);
    auto *log = new ActivityLog(pane);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane));
    for (const QString &line : numbered(40, QStringLiteral("ligne")))
        log->append(line);
    endTurn();
    QScrollBar *bar = pane->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    if (start == Start::Top)
        bar->setValue(0);

    log->append(QStringLiteral("Réponse du site web KESTOV: ").repeated(8));
    endTurn();
    QTRY_VERIFY_WITH_TIMEOUT(pane->horizontalScrollBar()->isVisible(), 2000);
    endTurn();

    if (start == Start::Top) {
        QCOMPARE(bar->value(), 0);
        return;
    }
    QCOMPARE(bar->value(), bar->maximum());
    const QRect last = pane->cursorRect(QTextCursor(pane->document()->lastBlock()));
    QVERIFY2(last.bottom() < pane->viewport()->height(),
             qPrintable(QStringLiteral("the last line ends at %1 of %2")
                            .arg(last.bottom())
                            .arg(pane->viewport()->height())));
}

QTEST_MAIN(tst_ActivityLog)
#include "tst_activitylog.moc"
