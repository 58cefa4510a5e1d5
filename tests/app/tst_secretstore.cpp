/*
 * Tests the secret-store wrapper's lookup and store against the desktop's secret service, using
 * the secret-tool command as a second client to plant, clear and read items. Cases that need
 * another environment, such as no bus, a bus with no provider, or a fresh session with a locked
 * keyring, run a copy of this binary with the child switch. Each child performs one operation and
 * prints one result line, which the parent parses. Before each test, init clears the items under
 * both attribute sets, except for the two tests that work only through children.
 */
#include "secretstore.h"

#include <QtTest>

#include <cstdio>

namespace {

// When it is the first argument, main runs one child operation instead of the test suite, before
// any application object exists.
const char childSwitch[] = "--child";
const QString ourApplication = QStringLiteral("KESTOV Internet");

// finished stays false when the process did not start or did not end in time; exitCode stays -1
// when it never started.
struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output; // standard output and error, merged
};

// Writes the input and then closes standard input, so a tool that reads a secret from it sees end
// of file. On a timeout the process is killed and waited for again, so that exitCode and readAll
// read an ended process. If the start fails, output holds the error string instead.
ToolRun runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs)) {
        run.output = process.errorString().toUtf8();
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

ToolRun secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    return runTool(QStringLiteral("secret-tool"), arguments, input);
}

// Name-value pairs in the order secret-tool takes them as trailing arguments, naming the program's
// password item.
QStringList ourAttributes()
{
    return { QStringLiteral("application"), ourApplication, QStringLiteral("field"),
             QStringLiteral("password") };
}

// The child process reports one line per operation, so the parent can compare it.
int runChild(int argc, char **argv)
{
    // argv[1] is the child switch, so the operation is argv[2] and a password to store is argv[3].
    // A missing or unknown operation yields "unknown operation".
    const QByteArray operation = argc > 2 ? argv[2] : "";
    QByteArray line;
    if (operation == "lookup") {
        const SecretStore::LookupResult result = SecretStore::lookup();
        switch (result.status) {
        case SecretStore::Status::Found:
            line = "found " + result.password.toUtf8();
            break;
        case SecretStore::Status::NotFound:
            line = "not found";
            break;
        // "failed " is seven bytes long, so the size check in failsWithoutProvider passes only
        // when the error text after it is not empty.
        case SecretStore::Status::Failed:
            line = "failed " + result.errorText.toUtf8();
            break;
        }
    } else if (operation == "store" && argc > 3) {
        const SecretStore::StoreResult result = SecretStore::store(QString::fromUtf8(argv[3]));
        line = result.stored ? QByteArray("stored") : "failed " + result.errorText.toUtf8();
    } else {
        line = "unknown operation";
    }
    // The parent merges standard error into this output. It either takes the last line or filters
    // lines by their prefix, so other output around this line does not matter.
    std::printf("%s\n", line.constData());
    // Always 0, because the outcome travels in the printed line rather than the exit code.
    return 0;
}

} // namespace

class tst_SecretStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void notFoundOnFreshKeyring();
    void storeThenLookup_data();
    void storeThenLookup();
    void replacesEarlierPassword();
    void leavesOtherItemsAlone_data();
    void leavesOtherItemsAlone();
    void failsWithoutProvider_data();
    void failsWithoutProvider();
    void lockedKeyringComesBack();

private:
    static void clearItems();
};

void tst_SecretStore::init()
{
    // These two run the store in child processes on buses of their own.
    const QByteArray function = QTest::currentTestFunction();
    // These two build their own bus or session in children, so they neither need the shared
    // session nor clear its items.
    if (function == "failsWithoutProvider" || function == "lockedKeyringComesBack")
        return;
    if (qgetenv("KESTOV_IN_SESSION") != "1")
        QSKIP("Uses the desktop's secret store: run it inside scripts/with-session.sh, which "
              "provides a private one, so that no one's own passwords are touched");
    clearItems();
}

void tst_SecretStore::clearItems()
{
    // Both attribute sets are cleared because leavesOtherItemsAlone plants an item under each.
    // Only finishing is checked, not the exit code.
    for (const QStringList &attributes :
         { ourAttributes(),
           QStringList { QStringLiteral("application"), QStringLiteral("other"),
                         QStringLiteral("field"), QStringLiteral("password") } }) {
        const ToolRun run = secretTool(QStringList { QStringLiteral("clear") } + attributes);
        QVERIFY2(run.finished, run.output.constData());
    }
}

void tst_SecretStore::notFoundOnFreshKeyring()
{
    const SecretStore::LookupResult result = SecretStore::lookup();
    QVERIFY2(result.status == SecretStore::Status::NotFound, qPrintable(result.errorText));
}

void tst_SecretStore::storeThenLookup_data()
{
    QTest::addColumn<QString>("password");

    QTest::newRow("plain") << QStringLiteral("kestov-2024");
    // An empty password must come back as Found with empty text, not as NotFound.
    QTest::newRow("empty") << QString();
    // The leading and trailing blanks, the placeholder and the non-ASCII letters must all survive
    // the round trip unchanged.
    QTest::newRow("accents, ampersand, placeholder, blanks")
        << QStringLiteral("  Mot de passe é&è%1 à Ölçü ");
}

void tst_SecretStore::storeThenLookup()
{
    QFETCH(QString, password);

    const SecretStore::StoreResult stored = SecretStore::store(password);
    QVERIFY2(stored.stored, qPrintable(stored.errorText));
    const SecretStore::LookupResult result = SecretStore::lookup();
    QVERIFY2(result.status == SecretStore::Status::Found, qPrintable(result.errorText));
    QCOMPARE(result.password, password);
    // Another client of the store sees the same text under the program's attributes.
    const ToolRun run = secretTool(QStringList { QStringLiteral("lookup") } + ourAttributes());
    QVERIFY2(run.finished && run.exitCode == 0, run.output.constData());
    // The whole merged output must equal the password, so anything else the tool prints fails the
    // check.
    QCOMPARE(QString::fromUtf8(run.output), password);
}

void tst_SecretStore::replacesEarlierPassword()
{
    QVERIFY(SecretStore::store(QStringLiteral("first")).stored);
    QVERIFY(SecretStore::store(QStringLiteral("second")).stored);

    const SecretStore::LookupResult result = SecretStore::lookup();
    QVERIFY2(result.status == SecretStore::Status::Found, qPrintable(result.errorText));
    QCOMPARE(result.password, QStringLiteral("second"));
    // A second item would make the answer depend on the order the provider lists them in.
    const ToolRun run = secretTool(QStringList { QStringLiteral("search"), QStringLiteral("--all") }
                                   + ourAttributes());
    QVERIFY2(run.finished, run.output.constData());
    // Each item that search --all lists carries one "secret = " line, so this count checks that
    // exactly one item holds the program's attributes.
    QCOMPARE(run.output.count("secret = "), 1);
}

void tst_SecretStore::leavesOtherItemsAlone_data()
{
    QTest::addColumn<QStringList>("attributes");

    QTest::newRow("other program")
        << QStringList { QStringLiteral("application"), QStringLiteral("other"),
                         QStringLiteral("field"), QStringLiteral("password") };
    // Same attributes, but stored without the program's schema.
    QTest::newRow("same attributes, no schema") << ourAttributes();
}

void tst_SecretStore::leavesOtherItemsAlone()
{
    QFETCH(QStringList, attributes);

    ToolRun run = secretTool(QStringList { QStringLiteral("store"), QStringLiteral("--label=x") }
                                 + attributes,
                             "theirs");
    QVERIFY2(run.finished && run.exitCode == 0, run.output.constData());

    SecretStore::LookupResult result = SecretStore::lookup();
    // In the second row the planted item has the program's attributes but no schema, and lookup
    // must still report NotFound.
    QVERIFY2(result.status == SecretStore::Status::NotFound, qPrintable(result.password));
    const SecretStore::StoreResult stored = SecretStore::store(QStringLiteral("ours"));
    QVERIFY2(stored.stored, qPrintable(stored.errorText));
    result = SecretStore::lookup();
    QVERIFY2(result.status == SecretStore::Status::Found, qPrintable(result.errorText));
    QCOMPARE(result.password, QStringLiteral("ours"));

    run = secretTool(QStringList { QStringLiteral("search"), QStringLiteral("--all") }
                     + attributes);
    QVERIFY2(run.finished, run.output.constData());
    // The planted item must still be there, untouched, after the program stores its own password.
    QVERIFY2(run.output.contains("secret = theirs"), run.output.constData());
}

void tst_SecretStore::failsWithoutProvider_data()
{
    QTest::addColumn<bool>("privateBus");
    QTest::addColumn<QStringList>("operation");

    const QStringList lookup { QStringLiteral("lookup") };
    const QStringList store { QStringLiteral("store"), QStringLiteral("secret") };
    QTest::newRow("no bus, lookup") << false << lookup;
    QTest::newRow("no bus, store") << false << store;
    QTest::newRow("bus without provider, lookup") << true << lookup;
    QTest::newRow("bus without provider, store") << true << store;
}

void tst_SecretStore::failsWithoutProvider()
{
    QFETCH(bool, privateBus);
    QFETCH(QStringList, operation);

    // Holds the private bus's configuration and socket, or serves as the parent folder of a socket
    // path where nothing listens.
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QStringList { QString::fromLatin1(childSwitch) } + operation;
    if (privateBus) {
        // A bus with no service folders, so no provider can be started on demand either.
        const QString configPath = dir.filePath(QStringLiteral("bus.conf"));
        QFile config(configPath);
        QVERIFY2(config.open(QIODevice::WriteOnly), qPrintable(config.errorString()));
        // The policy allows every send and ownership, so a failure can come only from the missing
        // provider, never from a denied call.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir="
                     + dir.path().toUtf8()
                     + "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                       "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                       "</policy></busconfig>\n");
        config.close();
        // dbus-run-session takes its own options, then "--", then the child's program and
        // arguments.
        arguments = QStringList { QStringLiteral("--config-file=") + configPath,
                                  QStringLiteral("--"), program }
            + arguments;
        program = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (program.isEmpty())
            QSKIP("dbus-run-session is not installed");
    } else {
        // The child gets a bus address with no socket behind it, so every call fails to connect.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    }

    const ToolRun run = runTool(program, arguments, {}, environment);
    QVERIFY2(run.finished, run.output.constData());
    // Failure, not "not found", and with a reason.
    const QByteArray line = run.output.trimmed().split('\n').last();
    QVERIFY2(line.startsWith("failed ") && line.size() > 7, run.output.constData());
}

void tst_SecretStore::lockedKeyringComesBack()
{
    const QByteArray sourceDir = qgetenv("KESTOV_SOURCE_DIR");
    if (sourceDir.isEmpty())
        QSKIP("KESTOV_SOURCE_DIR is not set (run the test through ctest)");
    const QString setsid = QStandardPaths::findExecutable(QStringLiteral("setsid"));
    if (setsid.isEmpty())
        QSKIP("setsid is not installed");

    // A keyring of its own in a fresh private session: locking the shared one would disturb the
    // other tests. Without a display the unlock prompt cannot show, so it must not be waited for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without the session marker the private session is not mistaken for the shared one. Without a
    // display no unlock prompt can appear and block the lookup.
    for (const char *name : { "KESTOV_IN_SESSION", "DISPLAY", "WAYLAND_DISPLAY" })
        environment.remove(QString::fromLatin1(name));
    // bash -c sets $0 to the argument after the script, which is this binary. The script stores
    // "kept", locks the login collection through the Secret Service Lock method, then looks up and
    // stores again. The && chain stops at the first failing step, and the count of three results
    // catches that.
    const QString script = QStringLiteral(
        "\"$0\" --child store kept && "
        "gdbus call --session --dest org.freedesktop.secrets "
        "--object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock "
        "\"[objectpath '/org/freedesktop/secrets/collection/login']\" >/dev/null && "
        "\"$0\" --child lookup && \"$0\" --child store other");
    // Its own process group, so the session script's clean-up cannot reach this test.
    const ToolRun run
        = runTool(setsid,
                  { QString::fromUtf8(sourceDir) + QStringLiteral("/scripts/with-session.sh"),
                    QStringLiteral("bash"), QStringLiteral("-c"), script,
                    QCoreApplication::applicationFilePath() },
                  {}, environment, 45000);
    QVERIFY2(run.finished, run.output.constData());

    QList<QByteArray> results;
    // Lines are kept only by the child's result prefixes, so the session script's own output is
    // ignored.
    for (const QByteArray &line : run.output.split('\n')) {
        if (line == "stored" || line.startsWith("found") || line.startsWith("not found")
            || line.startsWith("failed"))
            results << line;
    }
    QVERIFY2(results.size() == 3, run.output.constData());
    QCOMPARE(results.at(0), QByteArray("stored"));
    // The lookup in the locked collection must fail and name the lock rather than report NotFound,
    // and the later store must fail as well.
    QVERIFY2(results.at(1).startsWith("failed ") && results.at(1).contains("locked"),
             run.output.constData());
    QVERIFY2(results.at(2).startsWith("failed "), run.output.constData());
}

int main(int argc, char **argv)
{
    // Checked before the application object is made, so QTest never parses the child's arguments.
    if (argc > 1 && qstrcmp(argv[1], childSwitch) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_SecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretstore.moc"
