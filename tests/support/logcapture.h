// Collects the diagnostic messages of the code under test, so that tests can compare them.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct LogEntry
{
    QtMsgType type;
    QString file;
    QString text;
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<LogEntry> entries() const;
    // The texts only, in the order they were emitted.
    QStringList texts() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static LogCapture *current;
    mutable QMutex mutex;
    QList<LogEntry> list;
    QtMessageHandler previous = nullptr;
};
