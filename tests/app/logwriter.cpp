// Emits diagnostic messages through the program's log handler, as its first argument asks, so that
// a test can read the real standard output and error streams.
#include "messagehandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QString>
#include <QThread>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (mode == QLatin1String("debug")) {
        qDebug().noquote() << QStringLiteral("débogage");
    } else if (mode == QLatin1String("warning")) {
        qWarning("a warning");
    } else if (mode == QLatin1String("critical")) {
        qCritical("a critical line");
    } else if (mode == QLatin1String("fatal")) {
        qDebug("before");
        qFatal("the end");
        std::puts("not reached");
    } else if (mode == QLatin1String("newline")) {
        qDebug("first\nsecond");
    } else if (mode == QLatin1String("percent")) {
        qDebug() << "100% %s %d %n";
    } else if (mode == QLatin1String("unknown")) {
        // An info message and a type outside the known ones write nothing (5 still fits the
        // enumeration, so the conversion is defined).
        qInfo("info");
        messageHandler(static_cast<QtMsgType>(5), QMessageLogContext(), QStringLiteral("x"));
        std::fputs("after", stderr);
    } else if (mode == QLatin1String("nofile")) {
        messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("no context"));
    } else if (mode == QLatin1String("threads")) {
        std::vector<QThread *> threads;
        for (int t = 0; t < 8; ++t) {
            threads.push_back(QThread::create([t] {
                const QString text = QString(200, QLatin1Char('a' + t));
                for (int i = 0; i < 2000; ++i)
                    qDebug().noquote() << text;
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
    } else {
        return 2;
    }
    return 0;
}
