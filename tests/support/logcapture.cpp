/*
 * Sends each Qt message to the one live LogCapture through a static pointer. The constructor
 * installs the handler and keeps the previous one, and the destructor puts it back. The handler
 * appends to the list under the mutex and then passes the message on, and readers copy the list
 * under the same mutex.
 */
#include "logcapture.h"

#include <QMutexLocker>

LogCapture *LogCapture::current = nullptr;

LogCapture::LogCapture()
{
    // Set before the handler is installed, so that the first message already finds its capture.
    current = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

QList<LogEntry> LogCapture::entries() const
{
    QMutexLocker lock(&mutex);
    // Returns a copy taken under the lock, so that callers never read the list while another
    // thread appends to it.
    return list;
}

QStringList LogCapture::texts() const
{
    QStringList result;
    for (const LogEntry &entry : entries())
        result << entry.text;
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    list.clear();
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // With no live capture the message is dropped, not forwarded.
    LogCapture *self = current;
    if (!self)
        return;
    {
        QMutexLocker lock(&self->mutex);
        self->list.append(LogEntry{type, QString::fromUtf8(context.file), text});
    }
    // Keep the messages visible in the test output as well.
    if (self->previous)
        self->previous(type, context, text);
}
