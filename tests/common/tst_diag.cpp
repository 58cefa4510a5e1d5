/*
 * Checks the text that qDebug and qCritical streams produce once LogCapture records it,
 * diag::quoted values included. composition_data builds one row per case: a lambda that writes a
 * single message, and the exact text expected. composition runs each lambda inside a fresh
 * LogCapture and compares the one recorded entry's type, text and source file. criticalStream
 * writes two critical messages and checks both, in order.
 */
#include "diag.h"
#include "logcapture.h"

#include <QtTest>

#include <functional>

using Compose = std::function<void()>;
// Registering the std::function type lets QTest use it as a data column; addColumn<Compose> and
// QFETCH need it.
Q_DECLARE_METATYPE(Compose)

class tst_Diag : public QObject
{
    Q_OBJECT

private slots:
    void composition_data();
    void composition();
    void criticalStream();
};

void tst_Diag::composition_data()
{
    QTest::addColumn<Compose>("compose");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fixed text ending in a blank before items")
        << Compose([] { qDebug() << "Connecting to " << diag::quoted(QStringLiteral("127.0.0.1"))
                                 << ", port " << 8093; })
        << QStringLiteral("Connecting to  \"127.0.0.1\" , port  8093");
    // Inner double quotes are not escaped: the value appears as it stands between the outer
    // quotes.
    QTest::newRow("double quotes inside a value")
        << Compose([] { qDebug() << diag::quoted(QStringLiteral("say \"hi\"")); })
        << QStringLiteral("\"say \"hi\"\"");
    QTest::newRow("backslashes and tab")
        << Compose([] { qDebug() << diag::quoted(QStringLiteral("C:\\dir\\\t")); })
        << QStringLiteral("\"C:\\dir\\\t\"");
    QTest::newRow("accented letters")
        << Compose([] { qDebug() << "Name" << diag::quoted(QStringLiteral("Émilie Lefèvre")); })
        << QStringLiteral("Name \"Émilie Lefèvre\"");
    QTest::newRow("byte array value")
        << Compose([] { qDebug() << diag::quoted(QByteArray("{\"a\":\"\\u00e9\"}")); })
        << QStringLiteral("\"{\"a\":\"\\u00e9\"}\"");
    QTest::newRow("line feed inside a value")
        << Compose([] { qDebug() << diag::quoted(QStringLiteral("one\ntwo")); })
        << QStringLiteral("\"one\ntwo\"");
    QTest::newRow("empty value")
        << Compose([] { qDebug() << "Host" << diag::quoted(QString()); })
        << QStringLiteral("Host \"\"");
    QTest::newRow("integers")
        << Compose([] { qDebug() << "offset: " << -5 << 0 << 65536; })
        << QStringLiteral("offset:  -5 0 65536");
    QTest::newRow("booleans")
        << Compose([] { qDebug() << "Disconnecting from server with error=" << true << false; })
        << QStringLiteral("Disconnecting from server with error= true false");
    // The blank inside "b " belongs to the value and stays; only the separator after the last item
    // is dropped.
    QTest::newRow("only the last added blank is removed")
        << Compose([] { qDebug() << "a" << "b "; })
        << QStringLiteral("a b ");
    QTest::newRow("fixed text alone")
        << Compose([] { qDebug() << "Reading from socket"; })
        << QStringLiteral("Reading from socket");
    // Quoting covers only the one wrapped value; the string after it appears bare.
    QTest::newRow("quoting does not leak into later strings")
        << Compose([] { qDebug() << diag::quoted(QStringLiteral("x")) << "y"; })
        << QStringLiteral("\"x\" y");
}

void tst_Diag::composition()
{
    QFETCH(Compose, compose);
    QFETCH(QString, expected);

    // The capture must exist before compose() runs, or the message would not be recorded.
    LogCapture capture;
    compose();
    const QList<LogEntry> entries = capture.entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().type, QtDebugMsg);
    QCOMPARE(entries.first().text, expected);
    // The message comes from a lambda defined in this file, so the recorded source file must be
    // this file's path.
    QCOMPARE(entries.first().file, QStringLiteral("tests/common/tst_diag.cpp"));
}

void tst_Diag::criticalStream()
{
    LogCapture capture;
    qCritical() << "Cannot connect to KESTOV !";
    qCritical() << "Error" << diag::quoted(QStringLiteral("Connection refused"));
    const QList<LogEntry> entries = capture.entries();
    // Two messages give two entries, kept in the order they were written.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).type, QtCriticalMsg);
    QCOMPARE(entries.at(0).text, QStringLiteral("Cannot connect to KESTOV !"));
    QCOMPARE(entries.at(1).text, QStringLiteral("Error \"Connection refused\""));
}

QTEST_GUILESS_MAIN(tst_Diag)
#include "tst_diag.moc"
