/*
 * Runs a helper program in a separate process for each mode and checks what it wrote to standard
 * output and standard error against anchored patterns of the form TYPE|time|file,line|text.
 * runWriter starts the helper, waits for it and returns its output, exit status and exit code. In
 * lines, an empty expected pattern means that stream must be empty. The fatal mode must end in a
 * crash after writing both lines, and the threads mode must give whole lines that are never
 * interleaved.
 */
#include <QtTest>

namespace {

struct Run
{
    QByteArray out;
    QByteArray err;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
};

// The helper is found through the KESTOV_BINARY_DIR environment variable; a run still going after
// 30 seconds is killed and waited for before its output and status are read.
Run runWriter(const QString &mode)
{
    QProcess process;
    process.start(QString::fromLocal8Bit(qgetenv("KESTOV_BINARY_DIR")) + "/tests/app/logwriter",
                  {mode});
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.status = process.exitStatus();
    run.code = process.exitCode();
    return run;
}

// Matches a time such as "09:05:07.123".
const QString timePattern = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");
// Matches the source path, a comma and a line number with no leading zero, such as
// "tests/app/logwriter.cpp,42".
const QString file = QStringLiteral("tests/app/logwriter\\.cpp,[1-9]\\d*");

} // namespace

class tst_MessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void fatalAborts();
    void threadsNeverMix();
};

void tst_MessageHandler::lines_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("stdoutPattern");
    QTest::addColumn<QString>("stderrPattern");

    QTest::newRow("debug") << "debug" << "DEBUG\\|" + timePattern + "\\|" + file + "\\|débogage\n"
                           << QString();
    QTest::newRow("warning") << "warning" << "WARNING\\|" + timePattern + "\\|" + file + "\\|a warning\n"
                             << QString();
    QTest::newRow("critical") << "critical" << QString()
                              << "CRITICAL\\|" + timePattern + "\\|" + file + "\\|a critical line\n";
    QTest::newRow("line feed inside")
        << "newline" << "DEBUG\\|" + timePattern + "\\|" + file + "\\|first\nsecond\n" << QString();
    QTest::newRow("format characters")
        << "percent" << "DEBUG\\|" + timePattern + "\\|" + file + "\\|100% %s %d %n\n" << QString();
    // With anchoring, standard error must be exactly "after", with no newline.
    QTest::newRow("unknown type") << "unknown" << QString() << "after";
    QTest::newRow("no source file") << "nofile" << "DEBUG\\|" + timePattern + "\\|,0\\|no context\n"
                                    << QString();
}

void tst_MessageHandler::lines()
{
    QFETCH(QString, mode);
    QFETCH(QString, stdoutPattern);
    QFETCH(QString, stderrPattern);

    const Run run = runWriter(mode);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.code, 0);
    // anchoredPattern makes the pattern cover the whole stream, so an empty pattern only matches
    // empty output.
    const QRegularExpression outRe(QRegularExpression::anchoredPattern(stdoutPattern));
    const QRegularExpression errRe(QRegularExpression::anchoredPattern(stderrPattern));
    QVERIFY2(outRe.match(QString::fromUtf8(run.out)).hasMatch(), run.out.constData());
    QVERIFY2(errRe.match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
}

void tst_MessageHandler::fatalAborts()
{
    const Run run = runWriter(QStringLiteral("fatal"));
    QCOMPARE(run.status, QProcess::CrashExit);
    const QRegularExpression outRe(
        QRegularExpression::anchoredPattern("DEBUG\\|" + timePattern + "\\|" + file + "\\|before\n"));
    QVERIFY2(outRe.match(QString::fromUtf8(run.out)).hasMatch(), run.out.constData());
    const QRegularExpression errRe(
        QRegularExpression::anchoredPattern("FATAL\\|" + timePattern + "\\|" + file + "\\|the end\n"));
    QVERIFY2(errRe.match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
}

void tst_MessageHandler::threadsNeverMix()
{
    const Run run = runWriter(QStringLiteral("threads"));
    QCOMPARE(run.code, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    // 8 threads of 2000 lines each; splitting after the final newline adds one empty element,
    // giving 16001.
    QCOMPARE(lines.size(), 8 * 2000 + 1);
    QVERIFY(lines.last().isEmpty());
    const QRegularExpression lineRe(
        QRegularExpression::anchoredPattern("DEBUG\\|" + timePattern + "\\|" + file + "\\|([a-h])\\1{199}"));
    for (int i = 0; i < lines.size() - 1; ++i)
        QVERIFY2(lineRe.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
}

QTEST_GUILESS_MAIN(tst_MessageHandler)
#include "tst_messagehandler.moc"
