#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

// Puts each new line into the log pane's document at once, so that whoever reads the pane reads
// it whole, and brings the pane's scroll bars, its scrolling and its repaint up to date once per
// event-loop turn for all the lines of that turn, not once per line.
class ActivityLog : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of the pane.
    explicit ActivityLog(QPlainTextEdit *pane);

    // A new last paragraph; a text with line breaks gives several lines.
    void append(const QString &text);

private:
    void catchUp();
    bool atBottom() const;

    QPlainTextEdit *pane;
    bool pending = false;
    // The first block that this turn's lines changed.
    int firstChanged = 0;
    // Whether the pane follows the newest line at the next catch-up.
    bool followLast = false;
};
