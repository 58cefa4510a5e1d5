#include "activitylog.h"

#include "localclock.h"
#include "outsidetext.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ActivityLog::ActivityLog(QPlainTextEdit *logPane) : QObject(logPane), pane(logPane)
{
    // The pane's layout lays every wrapped line at the same x, so a hanging indent cannot keep
    // outside text off the left edge: long lines scroll sideways instead. Left to right, since a
    // paragraph otherwise takes its direction from its first strong letter, which the stamp
    // lacks.
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    QTextOption option = pane->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    pane->document()->setDefaultTextOption(option);

    // The first line wider than the pane brings the horizontal scroll bar a turn after the pane
    // followed it, and the bar takes a line's height from the view: a pane that showed the newest
    // line goes on showing it.
    connect(pane->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        QScrollBar *bar = pane->verticalScrollBar();
        if (pane->isVisible() && bar->value() == shownMaximum)
            bar->setValue(maximum);
        shownMaximum = maximum;
    });
    // The operator scrolling before the turn ends decides whether the pane follows.
    connect(pane->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (pending)
            followLast = pane->isVisible()
                && pane->verticalScrollBar()->sliderPosition()
                    == pane->verticalScrollBar()->maximum();
    });
}

void ActivityLog::append(const QString &text)
{
    QTextDocument *document = pane->document();
    if (!pending) {
        pending = true;
        followLast = atBottom();
        // The last block takes the next line's paragraph break, which changes it too.
        firstChanged = document->blockCount() - 1;
        QMetaObject::invokeMethod(this, &ActivityLog::catchUp, Qt::QueuedConnection);
    }

    // The layout still takes note of the new blocks; only the pane's reaction to each waits.
    const QSignalBlocker quiet(document->documentLayout());
    // As the pane's own append does it, with the formats of the pane's cursor.
    const QTextCursor current = pane->textCursor();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (document->isEmpty())
        cursor.setCharFormat(current.charFormat());
    else
        cursor.insertBlock(current.blockFormat(), current.charFormat());
    cursor.insertText(text);
    cursor.endEditBlock();
}

QString ActivityLog::outsideText(const QString &text)
{
    static const QString nextLine
        = QLatin1Char('\n') + QString(LocalClock::textLength + 1, QLatin1Char(' '));
    return outsidetext::lines(text).join(nextLine);
}

void ActivityLog::catchUp()
{
    pending = false;
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(pane->document()->documentLayout());
    if (!layout)
        return;
    // The pane's own append lays out each new line, and its scroll bar counts a wrapped line as
    // one until it is laid out; a hidden pane lays out nothing.
    if (pane->isVisible()) {
        for (QTextBlock block = pane->document()->findBlockByNumber(firstChanged); block.isValid();
             block = block.next())
            layout->blockBoundingRect(block);
    }

    // What the layout kept back while the lines came: the pane sets its scroll bars.
    emit layout->documentSizeChanged(layout->documentSize());
    QScrollBar *bar = pane->verticalScrollBar();
    if (followLast)
        bar->setValue(bar->maximum());

    // Only the new lines need painting: what stands above them has not changed, and what the
    // scroll moved keeps its pixels while the toolkit paints what it uncovered. The layout's own
    // update, kept back, would have asked for the whole view.
    QWidget *view = pane->viewport();
    const QTextBlock changed = pane->document()->findBlockByNumber(firstChanged);
    const int top = qMax(0, pane->cursorRect(QTextCursor(changed)).top());
    if (top < view->height())
        view->update(QRect(0, top, view->width(), view->height() - top));
}

bool ActivityLog::atBottom() const
{
    // Read from the scroll bar as the last catch-up left it: at its end, the newest line is in
    // view. A hidden pane does not follow, as with the pane's own append.
    const QScrollBar *bar = pane->verticalScrollBar();
    return pane->isVisible() && bar->value() == bar->maximum();
}
