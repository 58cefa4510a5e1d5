// How much the document link costs on top of parsing: ranking documents go through the framer in
// memory and through SocketAdapter over loopback, and both are timed against
// QJsonDocument::fromJson alone on the same documents, in the same run.
#include "socketadapter.h"
#include "streamframer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace {

// main keeps the shortest of this many runs of each measurement.
const int rounds = 5;
// Each case streams about this much, whatever the document size.
const int streamBytes = 24 * 1024 * 1024;
// What one socket arrival typically brings.
const int arrivalBytes = 64 * 1024;

// A shooting competition ranking of about the given size.
QJsonDocument ranking(int targetBytes)
{
    // Names with letters outside ASCII, so each document carries multi-byte UTF-8 for the parser
    // to decode.
    static const char *const firstNames[]
        = { "Émilie",   "Jérôme", "Hélène", "François", "Zoë",   "Noël",  "Anaïs", "Loïc",
            "Ségolène", "Çelik",  "Håkon",  "Łukasz",   "Iñaki", "Søren", "Mathéo" };
    static const char *const lastNames[]
        = { "Lefèvre", "Müller", "Dupré",    "Nuñez",         "Østergaard", "Bénard",
            "Köhler",  "Gómez",  "Lemaître", "Pérez-Álvarez", "Dvořák",     "Brøndum" };
    static const char *const clubs[] = { "Tir Sportif de Besançon", "Société de Tir d'Évreux",
                                         "Schützenverein Görlitz", "Club de Tiro Málaga" };

    QJsonArray shooters;
    QJsonObject document { { "dataType", "ranking" },
                           { "competition",
                             QString::fromUtf8("Championnat régional 10 m carabine") },
                           { "discipline", "AR60" },
                           { "round", QString::fromUtf8("Qualification") } };
    // A fixed seed and a linear congruential step build the same documents in every run; next()
    // keeps bits 16 to 30 of the state, a value from 0 to 32767.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int rank = 1;; ++rank) {
        QJsonArray series;
        double total = 0;
        for (int s = 0; s < 6; ++s) {
            QJsonArray shots;
            double sum = 0;
            for (int shot = 0; shot < 10; ++shot) {
                // Scores from 9.0 to 10.9 in tenths: next() % 20 of 7 gives 9.7.
                const double value = (90 + next() % 20) / 10.0;
                shots.append(value);
                sum += value;
            }
            series.append(QJsonObject { { "shots", shots }, { "total", sum } });
            total += sum;
        }
        shooters.append(QJsonObject {
            { "rank", rank },
            { "bib", 100 + rank },
            { "firstName", QString::fromUtf8(firstNames[next() % std::size(firstNames)]) },
            { "lastName", QString::fromUtf8(lastNames[next() % std::size(lastNames)]) },
            { "club", QString::fromUtf8(clubs[next() % std::size(clubs)]) },
            { "series", series },
            { "total", total },
            { "innerTens", static_cast<int>(next() % 40) } });
        // The loop has no bound of its own and serializes the whole document again after each
        // added shooter. It returns the first document at or past targetBytes, so sizes land
        // slightly above the target, and all of this runs before any clock starts.
        document[QStringLiteral("shooters")] = shooters;
        if (QJsonDocument(document).toJson(QJsonDocument::Compact).size() >= targetBytes)
            return QJsonDocument(document);
    }
}

// One measured case: a single serialized ranking, how many copies the stream holds, and the stream
// itself, each copy followed by a 0x04 byte.
struct Case
{
    QByteArray name;
    QByteArray document;
    int count;
    QByteArray stream;
};

// Times count parses of the bare document with no framing. The other timings are divided by this
// one, and any failed parse stops the run.
double parseAlone(const Case &c)
{
    QElapsedTimer timer;
    timer.start();
    int parsed = 0;
    for (int i = 0; i < c.count; ++i)
        parsed += QJsonDocument::fromJson(c.document).isNull() ? 0 : 1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (parsed != c.count)
        qFatal("parse failed");
    return seconds;
}

// The framer and the parse the link does for every document it cuts out.
double inMemory(const Case &c)
{
    StreamFramer framer;
    int parsed = 0;
    // Only Document events are counted; the check after the feed loop stops the run unless every
    // copy came out whole and parsed.
    const StreamFramer::Sink sink = [&parsed](StreamFramer::Event event, const QByteArray &bytes) {
        if (event != StreamFramer::Event::Document)
            return;
        QJsonParseError error;
        if (!QJsonDocument::fromJson(bytes, &error).isNull())
            ++parsed;
    };
    QElapsedTimer timer;
    timer.start();
    // A 64 KiB slice end almost never meets a document's end, so the framer has to carry a partial
    // document from one feed into the next.
    for (int at = 0; at < c.stream.size(); at += arrivalBytes)
        framer.feed(c.stream.constData() + at, std::min(arrivalBytes, c.stream.size() - at), sink);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (parsed != c.count)
        qFatal("framing failed");
    return seconds;
}

// SocketAdapter in its own thread, as in the program, fed by a writer thread over loopback. The
// clock runs until the link has emitted the last document, or, with toGui, until the last one has
// been delivered queued to this thread and dropped there, as the window does.
double overLoopback(const Case &c, bool toGui)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        qFatal("listen: %s", qPrintable(server.errorString()));

    // The adapter lives in linkThread and is deleted there by deleteLater once that thread
    // finishes at the end of this function.
    QThread linkThread;
    auto *adapter = new SocketAdapter;
    adapter->moveToThread(&linkThread);
    QObject::connect(&linkThread, &QThread::finished, adapter, &QObject::deleteLater);
    linkThread.start();

    QEventLoop loop;
    std::atomic<int> received { 0 };
    QObject receiver;
    QObject::connect(adapter, &SocketAdapter::connected, &loop, &QEventLoop::quit);
    // The receiver lives in this thread, so AutoConnection queues each document across threads
    // into it. DirectConnection instead counts in the emitting link thread, which is why the
    // counter is atomic.
    QObject::connect(
        adapter, &SocketAdapter::jsonDocUpdate, &receiver,
        [&](const QJsonDocument &) {
            // The quit is queued to the loop, so this thread's event loop handles it whichever
            // thread counted the last document.
            if (++received == c.count)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        toGui ? Qt::AutoConnection : Qt::DirectConnection);
    // With the adapter as context, the connect call runs in the link thread; the first exec
    // returns once connected is emitted.
    QTimer::singleShot(0, adapter, [adapter, port = server.serverPort()] {
        adapter->connectToServer(QStringLiteral("127.0.0.1"), port);
    });
    loop.exec();
    // The connection may not yet be pending on the server when the loop returns, so this waits up
    // to five seconds for it.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(5000))
        qFatal("no connection");
    QTcpSocket *peer = server.nextPendingConnection();
    // The writer thread sends on the descriptor directly and never calls the QTcpSocket, which
    // belongs to this thread.
    const qintptr fd = peer->socketDescriptor();

    QElapsedTimer timer;
    // The clock starts after the connection is set up, so only streaming and delivery are timed.
    timer.start();
    std::thread writer([fd, &c] {
        for (int at = 0; at < c.stream.size();) {
            const ssize_t sent = ::send(static_cast<int>(fd), c.stream.constData() + at,
                                        static_cast<size_t>(c.stream.size() - at), 0);
            // A full send buffer gives EAGAIN; after up to one second of waiting, the same offset
            // is tried again.
            if (sent < 0 && errno == EAGAIN) {
                // Qt's sockets do not block: wait until the reader has made room.
                pollfd writable { static_cast<int>(fd), POLLOUT, 0 };
                ::poll(&writable, 1, 1000);
                continue;
            }
            // Any other failure ends the writer early, and the count check after the loop then
            // stops the run.
            if (sent <= 0)
                return;
            at += static_cast<int>(sent);
        }
    });
    // If documents stop coming, the loop quits after two minutes and the count check fails the run
    // instead of hanging.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(120000);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The writer is joined before the peer is deleted, since it sends on the peer's descriptor
    // until its last byte.
    writer.join();
    if (received != c.count)
        qFatal("received %d of %d documents", received.load(), c.count);

    delete peer;
    linkThread.quit();
    linkThread.wait();
    return seconds;
}

template<typename Run> double best(const Run &run, const Case &c)
{
    double result = run(c);
    for (int i = 1; i < rounds; ++i)
        result = std::min(result, run(c));
    return result;
}

// Debug messages are dropped; all the others still go to standard error, one per line.
void quietLink(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The link's per-arrival lines would only measure the terminal.
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietLink);

    QList<Case> cases;
    for (int size : { 2 * 1024, 20 * 1024, 200 * 1024 }) {
        const QJsonDocument document = ranking(size);
        for (auto format : { QJsonDocument::Compact, QJsonDocument::Indented }) {
            Case c;
            c.document = document.toJson(format);
            c.name = QByteArray::number(size / 1024) + " KB "
                + (format == QJsonDocument::Compact ? "compact" : "pretty");
            // About 24 MiB of stream per case: a 2,100-byte document gives 25,165,824 / 2,100 =
            // 11,983 copies. The floor of 20 matters only above about 1.2 MB.
            c.count = std::max(20, streamBytes / c.document.size());
            const QByteArray framed = c.document + '\x04';
            c.stream.reserve(framed.size() * c.count);
            for (int i = 0; i < c.count; ++i)
                c.stream += framed;
            cases << c;
        }
    }

    std::printf("%-16s %7s %5s %10s %10s %10s %10s %7s %7s %7s\n", "case", "bytes", "docs",
                "parse/s", "memory/s", "tcp/s", "tcp+gui/s", "memory", "tcp", "tcp+gui");
    // For each path, the largest ratio to parsing alone over the six cases.
    double worst[3] = { 0, 0, 0 };
    for (const Case &c : cases) {
        // Interleaved rounds, best of each: the machine may be busy with other work meanwhile.
        double parse = 1e9, memory = 1e9, loopback = 1e9, toGui = 1e9;
        for (int i = 0; i < rounds; ++i) {
            parse = std::min(parse, parseAlone(c));
            memory = std::min(memory, inMemory(c));
            loopback = std::min(loopback, overLoopback(c, false));
            toGui = std::min(toGui, overLoopback(c, true));
        }
        // A ratio of 1.0 means no cost on top of parsing; e.g. 0.110 s in memory against 0.100 s
        // of parsing gives 1.10.
        worst[0] = std::max(worst[0], memory / parse);
        worst[1] = std::max(worst[1], loopback / parse);
        worst[2] = std::max(worst[2], toGui / parse);
        std::printf("%-16s %7d %5d %10.0f %10.0f %10.0f %10.0f %7.3f %7.3f %7.3f\n",
                    c.name.constData(), c.document.size(), c.count, c.count / parse,
                    c.count / memory, c.count / loopback, c.count / toGui, memory / parse,
                    loopback / parse, toGui / parse);
    }
    // The targets are only printed, and the exit code is 0 whatever the ratios.
    std::printf("worst ratio to parsing alone: memory %.3f (target 1.10), loopback %.3f (target "
                "1.30), loopback into the GUI thread %.3f\n",
                worst[0], worst[1], worst[2]);
    return 0;
}
