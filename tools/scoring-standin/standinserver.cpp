/*
 * Serves a stream of JSON documents, each ended by the byte 4, to every TCP client, and
 * periodically sends the listening port in a comma-separated UDP datagram. StandInServer::start
 * reads any files once, opens the log, listens, then starts announcing. Each accepted connection
 * gets its own ClientSession, which holds the server's options, file list and log by reference. A
 * session's tick timer builds a batch through nextDocument, may add bad or empty frames, and
 * passes it to enqueue, which queues pieces that pump writes with pauses between split pieces.
 * finish stops ticking, may queue half a document, and lets pump disconnect once the queue is
 * empty.
 */
#include "standinserver.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpSocket>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Every document on the wire ends with this byte; an empty frame is this byte alone.
const char endOfDocument = 4;
const int splitPieces = 3;
const int splitPauseMs = 20;
// A client that stops reading must not make us hold an ever longer backlog.
const int maxPendingPieces = 64;
// sendTick skips a tick while more than maxPendingPieces pieces wait or the socket buffers more
// than this many bytes (8 MiB).
const qint64 maxBufferedBytes = 8 * 1024 * 1024;

// When badJson is set, badIndex walks these texts in turn, and each one is followed by the end
// byte.
const char *const badTexts[] = {
    "Relais 3 : tirs d'essai",
    "{\"dataType\": \"ranking\", \"rows\": [{\"rank\": 1,",
    "<html><body>503 Service Unavailable</body></html>",
};

QString describe(const QTcpSocket *socket)
{
    return QStringLiteral("%1 port %2")
        .arg(socket->peerAddress().toString())
        .arg(socket->peerPort());
}

} // namespace

void note(const QString &text)
{
    // Built as one buffer, written with one fwrite and flushed, so the reader sees each line as
    // soon as it is noted.
    const QByteArray line = "kestov-scoring-standin: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool DocumentLog::open(const QString &path, QString *error)
{
    file.setFileName(path);
    // Append mode keeps the lines of earlier runs. On failure the reason goes through error, which
    // must not be null.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    *error = QStringLiteral("cannot open log file %1: %2").arg(path, file.errorString());
    return false;
}

void DocumentLog::write(const QByteArray &compact)
{
    // Does nothing when no log was opened, so a run without a log path writes nothing. Empty text,
    // as from a file that holds no JSON, is never logged.
    if (!file.isOpen() || compact.isEmpty())
        return;
    // Flushed at once: a test may read the log while we keep running.
    file.write(compact + '\n');
    file.flush();
}

void DocumentLog::write(const QByteArray &compact, qint64 timeUs)
{
    if (compact.isEmpty())
        return;
    // The compact document is nested without quotes, so each log line stays one JSON object: time
    // 5 with {"a":1} gives {"time_us":5,"document":{"a":1}}.
    write("{\"time_us\":" + QByteArray::number(timeUs) + ",\"document\":" + compact + '}');
}

ClientSession::ClientSession(QTcpSocket *peerSocket, const StandInOptions &runOptions,
                             const QVector<FileDocument> &fileDocuments, DocumentLog &documentLog,
                             QObject *parent)
    : QObject(parent),
      socket(peerSocket),
      options(runOptions),
      files(fileDocuments),
      log(documentLog),
      generator(runOptions.seed),
      peer(describe(peerSocket))
{
    // Owning the socket means it is deleted together with this session.
    socket->setParent(this);
    note(QStringLiteral("client %1 connected").arg(peer));
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        note(QStringLiteral("client %1 disconnected after %2 documents").arg(peer).arg(sent));
        tickTimer.stop();
        pauseTimer.stop();
        // The session deletes itself, and with it its timers and socket, once the peer
        // disconnects.
        deleteLater();
    });

    if (options.logTimes)
        connect(socket, &QTcpSocket::bytesWritten, this, &ClientSession::logSendTimes);

    tickTimer.setTimerType(Qt::PreciseTimer);
    // One tick carries one batch, so the interval is batch / rate seconds: batch 1 at rate 2.0
    // gives 500 ms, and batch 4 at rate 0.5 gives 8000 ms.
    tickTimer.setInterval(qMax(0, qRound(1000.0 * options.batch / options.rate)));
    connect(&tickTimer, &QTimer::timeout, this, &ClientSession::sendTick);
    pauseTimer.setSingleShot(true);
    pauseTimer.setInterval(splitPauseMs);
    connect(&pauseTimer, &QTimer::timeout, this, &ClientSession::pump);

    // With count 0 and no files nothing is sent, and the session goes straight to finish, which
    // may still cut or close.
    if (documentTotal() == 0) {
        finish();
        return;
    }
    tickTimer.start();
    // The first batch goes out at once, not one interval after the connection.
    sendTick();
}

void ClientSession::stop()
{
    tickTimer.stop();
    pauseTimer.stop();
    // Whatever the socket already buffers is flushed before closing; pieces still waiting in
    // pending are not written.
    socket->flush();
    socket->close();
}

qint64 ClientSession::documentTotal() const
{
    // With files, each file is sent once in order, so the total is the number of files; otherwise
    // it is count, where -1 means no end.
    return options.files.isEmpty() ? options.count : files.size();
}

void ClientSession::sendTick()
{
    // The tick is dropped, not deferred, so a slow reader lowers the rate instead of growing the
    // queue.
    if (pending.size() > maxPendingPieces || socket->bytesToWrite() > maxBufferedBytes)
        return;
    const qint64 total = documentTotal();
    QByteArray unit;
    // Stops the batch early once the total is reached; with a total of -1 only the batch size
    // limits the loop.
    for (int i = 0; i < options.batch && (total < 0 || sent < total); ++i) {
        unit += nextDocument();
        // Bad frames follow the 1st, 4th, 7th... document, so even a short run has one.
        if ((sent - 1) % 3 == 0) {
            if (options.badJson) {
                // The modulo wraps badIndex over the three texts across ticks.
                unit += badTexts[badIndex++ % int(sizeof badTexts / sizeof *badTexts)];
                unit += endOfDocument;
            }
            if (options.empty)
                unit += endOfDocument;
        }
    }
    // The whole batch, bad frames included, is one unit for enqueue, so split cuts the batch into
    // three pieces, not each document.
    enqueue(unit);
    if (options.logTimes) {
        socket->flush();
        logSendTimes();
    }
    // With a total of -1 this never holds, and the session runs until the peer leaves or stop is
    // called.
    if (sent == total)
        finish();
}

QByteArray ClientSession::frame(const QJsonObject &document) const
{
    // Compact unless pretty or crlf is set, so crlf alone also gives indented text, whose newlines
    // then become CR LF.
    if (!options.pretty && !options.crlf)
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    if (options.crlf)
        text.replace("\n", "\r\n");
    return text;
}

QByteArray ClientSession::nextDocument()
{
    if (!options.files.isEmpty()) {
        // A file's bytes go out unchanged and skip frame, so pretty and crlf have no effect on
        // files.
        const FileDocument &file = files.at(int(sent++));
        logDocument(file.compact);
        return file.bytes + endOfDocument;
    }
    QJsonObject document = generator.next();
    ++sent;
    if (options.sequence)
        document.insert(QStringLiteral("seq"), sent);
    if (options.size > 0) {
        // The overhead is the 13 bytes of ,"padding":"" that the field adds. fill brings the
        // compact document up to options.size: size 100 and a 40-byte document give 47 x's. A
        // document already at or above the size is left unpadded.
        const int overhead = int(std::strlen(",\"padding\":\"\""));
        const int fill = options.size - overhead
            - QJsonDocument(document).toJson(QJsonDocument::Compact).size();
        if (fill > 0)
            document.insert(QStringLiteral("padding"), QString(fill, QLatin1Char('x')));
    }
    // The log always gets the compact form, even when the wire gets indented text, so each entry
    // stays on one line.
    logDocument(QJsonDocument(document).toJson(QJsonDocument::Compact));
    return frame(document) + endOfDocument;
}

void ClientSession::logSendTimes()
{
    // A document has left us once the kernel holds its last byte; until then it waits here.
    if (untimed.isEmpty() || socket->bytesToWrite() > 0 || !pending.isEmpty())
        return;
    using namespace std::chrono;
    // All documents waiting in untimed get this one timestamp, in microseconds since the epoch,
    // because they left in the same drain.
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    for (const QByteArray &compact : qAsConst(untimed))
        log.write(compact, now);
    untimed.clear();
}

void ClientSession::logDocument(const QByteArray &compact)
{
    // With logTimes an entry waits in untimed until logSendTimes finds the socket drained;
    // otherwise it is logged as soon as it is built.
    if (options.logTimes)
        untimed.append(compact);
    else
        log.write(compact);
}

void ClientSession::enqueue(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (!options.split) {
        pending.append(Piece { bytes, false });
    } else {
        // There are never more pieces than bytes, so no piece is empty. For example, 10 bytes give
        // cut points 3, 6 and 10, which makes pieces of 3, 3 and 4 bytes.
        const int pieces = qMin(splitPieces, bytes.size());
        int from = 0;
        for (int i = 1; i <= pieces; ++i) {
            const int to = bytes.size() * i / pieces;
            pending.append(Piece { bytes.mid(from, to - from), true });
            from = to;
        }
    }
    pump();
}

void ClientSession::pump()
{
    // While a pause runs, new pieces only queue up; the pause timer's timeout calls pump again.
    if (pauseTimer.isActive())
        return;
    while (!pending.isEmpty()) {
        const Piece piece = pending.takeFirst();
        socket->write(piece.bytes);
        if (piece.pauseAfter) {
            // Flushed now so that the next piece reaches the peer as an arrival of its own.
            socket->flush();
            // The rest of the queue waits splitPauseMs (20 ms) until the next pump.
            pauseTimer.start();
            return;
        }
    }
    // Disconnecting waits until the queue is empty, so a closing session still sends every pending
    // piece first.
    if (closing && socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
}

void ClientSession::finish()
{
    tickTimer.stop();
    note(QStringLiteral("sent %1 documents to %2").arg(sent).arg(peer));
    if (options.cut) {
        // Half of one more document, never ended: the peer sees the stream stop mid-document.
        QJsonObject document = generator.next();
        if (options.sequence)
            document.insert(QStringLiteral("seq"), sent + 1);
        const QByteArray text = frame(document);
        // The first half of the framed text, with no end byte: a 31-byte text sends 15 bytes.
        enqueue(text.left(text.size() / 2));
    }
    // Set after the cut text is queued, so only this pump, or a later one after a split pause, can
    // disconnect.
    closing = options.cut || options.closeAfter;
    pump();
}

StandInServer::StandInServer(const StandInOptions &runOptions, QObject *parent)
    : QObject(parent), options(runOptions)
{ }

bool StandInServer::start(QString *error)
{
    for (const QString &path : options.files) {
        QFile file(path);
        // Each file is read once here and shared by all sessions; a file that cannot be read makes
        // start fail.
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        FileDocument document { file.readAll(), {} };
        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(document.bytes, &parseError);
        // A file that is not JSON is still served. Its compact text stays empty, which
        // DocumentLog::write skips.
        if (json.isNull())
            note(
                QStringLiteral("%1 holds no JSON document (%2); it is sent as it is and not logged")
                    .arg(path, parseError.errorString()));
        else
            document.compact = json.toJson(QJsonDocument::Compact);
        // Only a warning: the bytes are sent unchanged, and the peer ends the document at that
        // byte.
        if (document.bytes.contains(endOfDocument))
            note(QStringLiteral("%1 holds the byte 4, which ends a document early").arg(path));
        files.append(document);
    }

    if (!options.logPath.isEmpty() && !log.open(options.logPath, error))
        return false;

    // Port 0 lets the system pick a free port, which port() and each announcement then report.
    if (!server.listen(options.listenAddress, options.port)) {
        *error = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(options.listenAddress.toString())
                     .arg(options.port)
                     .arg(server.errorString());
        return false;
    }
    connect(&server, &QTcpServer::newConnection, this, &StandInServer::acceptClients);
    note(QStringLiteral("serving documents on %1 port %2")
             .arg(server.serverAddress().toString())
             .arg(server.serverPort()));

    if (options.announcePort != 0) {
        // Bound to loopback ourselves: an unbound socket would bind to every address on first send.
        if (!announcer.bind(options.announceAddress, 0)) {
            *error = QStringLiteral("cannot open the announcement socket on %1: %2")
                         .arg(options.announceAddress.toString(), announcer.errorString());
            return false;
        }
        announceTimer.setInterval(options.intervalMs);
        connect(&announceTimer, &QTimer::timeout, this, &StandInServer::announce);
        announceTimer.start();
        note(QStringLiteral("announcing to %1 port %2 every %3 ms")
                 .arg(options.announceAddress.toString())
                 .arg(options.announcePort)
                 .arg(options.intervalMs));
        // The first announcement goes out at once instead of one interval later.
        announce();
    }
    return true;
}

void StandInServer::stop()
{
    announceTimer.stop();
    server.close();
    // Only direct children are closed, and acceptClients creates every session as a direct child
    // of this server.
    for (ClientSession *session :
         findChildren<ClientSession *>(QString(), Qt::FindDirectChildrenOnly))
        session->stop();
}

void StandInServer::announce()
{
    // Seven comma-joined fields. The sixth is the port actually listened on, so a port the system
    // picked is announced correctly.
    const QStringList fields {
        QStringLiteral("SCOREBOARD"),
        QStringLiteral("kestov-scoring-standin"),
        QStringLiteral("1.0"),
        options.announcedHost,
        QStringLiteral("Championnat régional 10 m"),
        QString::number(server.serverPort()),
        QStringLiteral("lanes=12"),
    };
    const QByteArray datagram = fields.join(QLatin1Char(',')).toUtf8();
    const bool failed
        = announcer.writeDatagram(datagram, options.announceAddress, options.announcePort) < 0;
    // Said once per failing spell, not once a second.
    if (failed && !announceFailing)
        note(QStringLiteral("cannot send the announcement: %1").arg(announcer.errorString()));
    // Reset on each success, so the next failing spell is noted again.
    announceFailing = failed;
}

void StandInServer::acceptClients()
{
    // Takes every pending connection in one signal. Each session is parented to the server, which
    // stop relies on to find it.
    while (server.hasPendingConnections())
        new ClientSession(server.nextPendingConnection(), options, files, log, this);
}
