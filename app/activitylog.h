#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

// Puts each new line into the log pane's document at once, so that whoever reads the pane reads
// it whole, and brings the pane's scroll bars, its scrolling and its repaint up to date once per
// event-loop turn for all the lines of that turn, not once per line.
//
// Every line starts where its time stamp stands: the pane lays each one out left to right, whatever
// letters it holds, and never wraps it, so that text from outside, which may follow a stamp, can
// never begin a drawn line of its own.
class ActivityLog : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of the pane.
    explicit ActivityLog(QPlainTextEdit *pane);

    // A new last paragraph; a text with line breaks gives several lines.
    void append(const QString &text);

    // Text from outside (the site's answer, an address it names) as one entry of the log: its
    // further lines indented by as many blanks as a stamp and its blank have characters, and
    // whatever would hide or reorder text shown as U+FFFD.
    static QString outsideText(const QString &text);

private:
    void catchUp();
    bool atBottom() const;

    QPlainTextEdit *pane;
    bool pending = false;
    // The first block that this turn's lines changed.
    int firstChanged = 0;
    // Whether the pane follows the newest line at the next catch-up.
    bool followLast = false;
    // The vertical scroll bar's end before its range last changed.
    int shownMaximum = 0;
};
