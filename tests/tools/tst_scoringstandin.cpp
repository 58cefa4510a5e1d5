// Runs the stand-in scoring server as a process and checks what it puts on the wire.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace {

// Marks the end of each document on the stream; splitting on it gives the documents and, last,
// whatever follows the final marker.
const char endOfDocument = 4;

// An unset variable gives a path starting at "/tools", which initTestCase reports as not built.
QString standInPath()
{
    return qEnvironmentVariable("KESTOV_BINARY_DIR")
        + QStringLiteral("/tools/scoring-standin/kestov-scoring-standin");
}

// Each bit names one property that a row expects the stream to show; rows combine them with |, and
// stream() tests each with &.
enum Expect {
    Plain = 0,
    LineFeeds = 1 << 0,
    CarriageReturns = 1 << 1,
    BadFrames = 1 << 2,
    EmptyFrames = 1 << 3,
    SplitArrivals = 1 << 4,
    BatchedArrivals = 1 << 5,
    CutTail = 1 << 6,
    Padded = 1 << 7,
};

// stream is every byte received, joined; arrivals keeps each read separately, so that the way the
// bytes were chunked can be checked.
struct Received
{
    QByteArray stream;
    QList<QByteArray> arrivals;
};

} // namespace

class tst_ScoringStandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stream_data();
    void stream();
    void filesAreSentUnchanged();
    void sameSeedSameDocuments();
    void announcement_data();
    void announcement();
    void rejectedOptions_data();
    void rejectedOptions();

private:
    // QVERIFY inside these helpers returns only from the helper, so callers check
    // QTest::currentTestFailed before going on.
    void start(QProcess &process, const QStringList &arguments, quint16 *port);
    void stop(QProcess &process);
    void receiveAll(const QStringList &arguments, Received *received);

    // Holds the per-row logs and the input files of every test; it is removed when the test object
    // goes.
    QTemporaryDir dir;
};

void tst_ScoringStandIn::initTestCase()
{
    QVERIFY2(
        QFileInfo(standInPath()).isExecutable(),
        qPrintable(standInPath() + QStringLiteral(" is not built (is KESTOV_BINARY_DIR set?)")));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

void tst_ScoringStandIn::start(QProcess &process, const QStringList &arguments, quint16 *port)
{
    process.setProgram(standInPath());
    process.setArguments(arguments);
    process.start();
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    // Waits for the first stdout line, or for the process to exit, in which case the check below
    // fails and shows stderr.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.state() == QProcess::NotRunning,
                             10000);
    const QByteArray line = process.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), (line + ' ' + process.readAllStandardError()).constData());
    bool ok = false;
    *port = line.mid(5).toUShort(&ok);
    QVERIFY(ok && *port != 0);
}

void tst_ScoringStandIn::stop(QProcess &process)
{
    process.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

void tst_ScoringStandIn::receiveAll(const QStringList &arguments, Received *received)
{
    QProcess process;
    quint16 port = 0;
    start(process, arguments, &port);
    if (QTest::currentTestFailed())
        return;

    QTcpSocket socket;
    // [&] is sound here because socket and received both outlive the connection, which ends when
    // socket is destroyed at the end of this function.
    connect(&socket, &QTcpSocket::readyRead, this,
            [&] { received->arrivals.append(socket.readAll()); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY2(socket.waitForConnected(10000), qPrintable(socket.errorString()));
    // Every case ends with the stand-in closing the connection.
    QTRY_VERIFY2_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState,
                              qPrintable(socket.errorString()), 30000);
    // Bytes can still be buffered once the socket is closed, with no readyRead to come, so they
    // are read here.
    if (socket.bytesAvailable() > 0)
        received->arrivals.append(socket.readAll());
    for (const QByteArray &arrival : qAsConst(received->arrivals))
        received->stream += arrival;
    stop(process);
}

void tst_ScoringStandIn::stream_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("expect");

    // Each row's options are appended to the common arguments in stream(); expect lists what the
    // received bytes must show.
    QTest::newRow("compact") << QStringList() << int(Plain);
    QTest::newRow("pretty") << QStringList { "--pretty" } << int(LineFeeds);
    QTest::newRow("crlf") << QStringList { "--crlf" } << int(LineFeeds | CarriageReturns);
    QTest::newRow("bad json") << QStringList { "--bad-json" } << int(BadFrames);
    QTest::newRow("empty") << QStringList { "--empty" } << int(EmptyFrames);
    QTest::newRow("split") << QStringList { "--split" } << int(SplitArrivals);
    QTest::newRow("batch") << QStringList { "--batch", "3" } << int(BatchedArrivals);
    QTest::newRow("cut") << QStringList { "--cut" } << int(CutTail);
    // Each compact document must then be from 20000 to 20099 bytes long.
    QTest::newRow("size") << QStringList { "--size", "20000" } << int(Padded);
    QTest::newRow("everything bad at once")
        << QStringList { "--crlf", "--bad-json", "--empty", "--split", "--batch", "2", "--cut" }
        << int(LineFeeds | CarriageReturns | BadFrames | EmptyFrames | SplitArrivals
               | BatchedArrivals | CutTail);
}

void tst_ScoringStandIn::stream()
{
    QFETCH(QStringList, options);
    QFETCH(int, expect);
    const int count = 7;
    // Named after the data tag, so that each row writes its own log.
    const QString logPath = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".log");

    Received received;
    receiveAll(QStringList { "--announce-port", "0", "--seed", "11", "--rate", "100", "--count",
                             QString::number(count), "--sequence", "--close-after", "--log",
                             logPath }
                   + options,
               &received);
    if (QTest::currentTestFailed())
        return;

    // "A<end>B<end>" gives "A", "B" and an empty tail; a cut stream leaves the unfinished document
    // in the tail.
    QList<QByteArray> frames = received.stream.split(endOfDocument);
    const QByteArray tail = frames.takeLast();
    QList<QByteArray> documents;
    int badFrames = 0;
    int emptyFrames = 0;
    // Taken by copy, so the replace below does not change frames.
    for (QByteArray frame : qAsConst(frames)) {
        // Line feeds count for nothing on this stream, as in the receiver.
        frame.replace('\n', QByteArray());
        // A frame of line feeds alone counts as empty, not as bad.
        if (frame.isEmpty()) {
            ++emptyFrames;
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
        if (document.isNull()) {
            ++badFrames;
            continue;
        }
        // Kept compact, which is how the log below must hold each document.
        documents.append(document.toJson(QJsonDocument::Compact));
        const QJsonObject object = document.object();
        QVERIFY2(QStringList({ "ranking", "position", "matches", "status", "clock" })
                     .contains(object.value("dataType").toString()),
                 frame.constData());
        // seq counts good documents only: bad and empty frames take no number, so the good ones
        // run 1, 2, 3 and so on.
        QCOMPARE(object.value("seq").toInt(), documents.size());
        if (expect & Padded)
            QVERIFY2(documents.last().size() >= 20000 && documents.last().size() < 20100,
                     QByteArray::number(documents.last().size()).constData());
    }
    // Exactly count good documents, whatever bad or empty frames came between them.
    QCOMPARE(documents.size(), count);

    QFile log(logPath);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.errorString()));
    // The log holds each good document, compact, one per line; the final line feed leaves an empty
    // last element after the split.
    QCOMPARE(log.readAll().split('\n'), documents + QList<QByteArray> { QByteArray() });

    // Compact output must carry no line feed at all, and only the crlf rows any carriage return.
    QCOMPARE(received.stream.contains('\n'), bool(expect & LineFeeds));
    QCOMPARE(received.stream.contains('\r'), bool(expect & CarriageReturns));
    if (expect & CarriageReturns)
        QCOMPARE(received.stream.count("\r\n"), received.stream.count('\r'));
    QCOMPARE(badFrames > 0, bool(expect & BadFrames));
    QCOMPARE(emptyFrames > 0, bool(expect & EmptyFrames));
    // With --cut the stream ends inside a started document that never got its marker.
    if (expect & CutTail)
        QVERIFY2(tail.startsWith('{') && !tail.contains(endOfDocument), tail.constData());
    else
        QVERIFY2(tail.isEmpty(), tail.constData());

    // Arrivals depend on the peer's timing, so only their presence is checked.
    if (expect & SplitArrivals) {
        // The last arrival is left out because it always ends the stream; any earlier one that
        // does not end on a marker shows a document spread over two arrivals.
        const bool midDocument = std::any_of(
            received.arrivals.cbegin(), received.arrivals.cend() - 1,
            [](const QByteArray &arrival) { return !arrival.endsWith(endOfDocument); });
        QVERIFY(midDocument);
    }
    if (expect & BatchedArrivals) {
        // Two markers in one arrival means at least two documents came in a single read.
        const bool batched = std::any_of(
            received.arrivals.cbegin(), received.arrivals.cend(),
            [](const QByteArray &arrival) { return arrival.count(endOfDocument) >= 2; });
        QVERIFY(batched);
    }
}

void tst_ScoringStandIn::filesAreSentUnchanged()
{
    // A pretty-printed object with non-ASCII text, to show that the bytes, line feeds included, go
    // out unchanged.
    const QByteArray first = "{\n  \"dataType\": \"ranking\",\n  \"name\": \"Émilie Lefèvre\"\n}\n";
    const QByteArray second = "[1, 2]";
    const QByteArray notJson = "pas du JSON";
    QStringList arguments {
        "--announce-port",         "0",      "--rate", "100", "--close-after", "--log",
        dir.filePath("files.log"), "--files"
    };
    for (const QByteArray &content : { first, second, notJson }) {
        // Named after the current count of arguments, 8, 9 and then 10, so each file gets its own
        // name.
        QFile file(dir.filePath(QStringLiteral("file%1.json").arg(arguments.size())));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        file.write(content);
        arguments << file.fileName();
    }

    Received received;
    receiveAll(arguments, &received);
    if (QTest::currentTestFailed())
        return;
    // Each file goes out byte for byte, valid JSON or not, followed by the marker.
    QCOMPARE(received.stream,
             first + endOfDocument + second + endOfDocument + notJson + endOfDocument);
    QFile log(dir.filePath("files.log"));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.errorString()));
    // Only the two files that parse are logged, in compact form; the text that is not JSON is left
    // out of the log.
    QCOMPARE(log.readAll(),
             QByteArray("{\"dataType\":\"ranking\",\"name\":\"Émilie Lefèvre\"}\n[1,2]\n"));
}

void tst_ScoringStandIn::sameSeedSameDocuments()
{
    const QStringList arguments { "--announce-port", "0",  "--seed",       "3", "--rate", "100",
                                  "--count",         "12", "--close-after" };
    Received once;
    receiveAll(arguments, &once);
    if (QTest::currentTestFailed())
        return;
    Received again;
    receiveAll(arguments, &again);
    if (QTest::currentTestFailed())
        return;
    // Rules out two empty streams passing the comparison.
    QVERIFY(!once.stream.isEmpty());
    QCOMPARE(again.stream, once.stream);
}

void tst_ScoringStandIn::announcement_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QStringList>("options");
    // The address to listen on for announcements, extra options, and the host the announcement
    // must name.
    QTest::addColumn<QString>("host");

    QTest::newRow("ipv4") << QStringLiteral("127.0.0.1") << QStringList()
                          << QStringLiteral("127.0.0.1");
    QTest::newRow("ipv6") << QStringLiteral("::1") << QStringList { "--ipv6" }
                          << QStringLiteral("::1");
    QTest::newRow("other host") << QStringLiteral("127.0.0.1")
                                << QStringList { "--host", "stand-de-tir.local" }
                                << QStringLiteral("stand-de-tir.local");
}

void tst_ScoringStandIn::announcement()
{
    QFETCH(QString, listener);
    QFETCH(QStringList, options);
    QFETCH(QString, host);

    QUdpSocket udp;
    // Port 0 lets the system choose; that port is passed as --announce-port.
    QVERIFY2(udp.bind(QHostAddress(listener), 0), qPrintable(udp.errorString()));
    QProcess process;
    quint16 port = 0;
    start(process,
          QStringList { "--announce-port", QString::number(udp.localPort()), "--interval", "100" }
              + options,
          &port);
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(udp.hasPendingDatagrams(), 10000);
    const QNetworkDatagram datagram = udp.receiveDatagram();
    QVERIFY(datagram.senderAddress().isLoopback());
    const QStringList fields = QString::fromUtf8(datagram.data()).split(QLatin1Char(','));
    QVERIFY2(fields.size() >= 6, datagram.data().constData());
    QCOMPARE(fields.at(3), host);
    QCOMPARE(fields.at(5), QString::number(port));
    stop(process);
}

void tst_ScoringStandIn::rejectedOptions_data()
{
    QTest::addColumn<QStringList>("options");

    QTest::newRow("cut without count") << QStringList { "--cut" };
    QTest::newRow("rate zero") << QStringList { "--rate", "0" };
    QTest::newRow("port out of range") << QStringList { "--port", "70000" };
    QTest::newRow("comma in host") << QStringList { "--host", "a,b" };
    QTest::newRow("listen on no address") << QStringList { "--listen", "nowhere" };
    // The file is never created.
    QTest::newRow("missing file") << QStringList { "--files", dir.filePath("absent.json") };
}

void tst_ScoringStandIn::rejectedOptions()
{
    QFETCH(QStringList, options);

    QProcess process;
    process.start(standInPath(), QStringList { "--announce-port", "0" } + options);
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    // No PORT line means the options were refused before anything was listened on; stderr starts
    // with the program's name.
    QVERIFY(!process.readAllStandardOutput().contains("PORT"));
    QVERIFY(process.readAllStandardError().startsWith("kestov-scoring-standin: "));
}

// A QCoreApplication without a GUI is enough, as the test uses only processes and sockets.
QTEST_GUILESS_MAIN(tst_ScoringStandIn)
#include "tst_scoringstandin.moc"
