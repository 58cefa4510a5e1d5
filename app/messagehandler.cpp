#include "messagehandler.h"

#include <QByteArray>
#include <QString>
#include <QTime>

#include <cstdio>
#include <cstdlib>

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray text = message.toLocal8Bit();
    const QByteArray time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLocal8Bit();
    const char *file = context.file ? context.file : "";
    const unsigned line = static_cast<unsigned>(context.line);

    // One formatted write per line, so that lines from different threads never mix.
    switch (type) {
    case QtDebugMsg:
        std::fprintf(stdout, "DEBUG|%s|%s,%u|%s\n", time.constData(), file, line, text.constData());
        std::fflush(stdout);
        break;
    case QtWarningMsg:
        std::fprintf(stdout, "WARNING|%s|%s,%u|%s\n", time.constData(), file, line,
                     text.constData());
        std::fflush(stdout);
        break;
    case QtCriticalMsg:
        std::fprintf(stderr, "CRITICAL|%s|%s,%u|%s\n", time.constData(), file, line,
                     text.constData());
        std::fflush(stderr);
        break;
    case QtFatalMsg:
        std::fprintf(stderr, "FATAL|%s|%s,%u|%s\n", time.constData(), file, line, text.constData());
        std::fflush(stderr);
        std::abort();
    default:
        break;
    }
    std::fflush(stderr);
}
