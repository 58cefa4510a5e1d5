#include "messagehandler.h"

#include "localclock.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray text = message.toLocal8Bit();
    // Digits, colons and a point read the same in every 8-bit encoding a locale can have.
    char time[LocalClock::textLength + 1];
    LocalClock::format(LocalClock::currentMsecsOfDay(), time);
    const char *file = context.file ? context.file : "";
    const unsigned line = static_cast<unsigned>(context.line);

    // One formatted write per line, so that lines from different threads never mix.
    switch (type) {
    case QtDebugMsg:
        std::fprintf(stdout, "DEBUG|%s|%s,%u|%s\n", time, file, line, text.constData());
        std::fflush(stdout);
        break;
    case QtWarningMsg:
        std::fprintf(stdout, "WARNING|%s|%s,%u|%s\n", time, file, line, text.constData());
        std::fflush(stdout);
        break;
    case QtCriticalMsg:
        std::fprintf(stderr, "CRITICAL|%s|%s,%u|%s\n", time, file, line, text.constData());
        std::fflush(stderr);
        break;
    case QtFatalMsg:
        std::fprintf(stderr, "FATAL|%s|%s,%u|%s\n", time, file, line, text.constData());
        std::fflush(stderr);
        std::abort();
    default:
        break;
    }
    std::fflush(stderr);
}
