// Stand-in for the scoring server: announces itself and streams made-up competition documents,
// with options to send the kinds of broken input a receiver has to survive.
#include "standinoptions.h"
#include "standinserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

// Only a write is safe in a signal handler; the event loop picks the byte up.
void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    Q_UNUSED(written)
}

bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0
        && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool readNumber(const QCommandLineParser &parser, const QString &name, qint64 low, qint64 high,
                qint64 *value, QString *error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const qint64 number = parser.value(name).toLongLong(&ok);
    if (!ok || number < low || number > high) {
        *error = QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                     .arg(name)
                     .arg(low)
                     .arg(high)
                     .arg(parser.value(name));
        return false;
    }
    *value = number;
    return true;
}

bool readOptions(const QCommandLineParser &parser, StandInOptions *options, QString *error)
{
    const bool ipv6 = parser.isSet(QStringLiteral("ipv6"));
    if (ipv6) {
        options->announceAddress = QHostAddress(QHostAddress::LocalHostIPv6);
        options->listenAddress = QHostAddress(QHostAddress::LocalHostIPv6);
        options->announcedHost = QStringLiteral("::1");
    }
    qint64 number = options->announcePort;
    if (!readNumber(parser, QStringLiteral("announce-port"), 0, 65535, &number, error))
        return false;
    options->announcePort = quint16(number);
    number = options->intervalMs;
    if (!readNumber(parser, QStringLiteral("interval"), 1, 3600000, &number, error))
        return false;
    options->intervalMs = int(number);
    if (parser.isSet(QStringLiteral("host")))
        options->announcedHost = parser.value(QStringLiteral("host"));
    if (options->announcedHost.contains(QLatin1Char(','))) {
        *error = QStringLiteral("--host cannot hold a comma: it would shift the announced fields");
        return false;
    }
    if (parser.isSet(QStringLiteral("listen"))) {
        const QString address = parser.value(QStringLiteral("listen"));
        if (!options->listenAddress.setAddress(address)) {
            *error = QStringLiteral("--listen takes an IP address, not \"%1\"").arg(address);
            return false;
        }
    }
    number = options->port;
    if (!readNumber(parser, QStringLiteral("port"), 0, 65535, &number, error))
        return false;
    options->port = quint16(number);

    if (parser.isSet(QStringLiteral("rate"))) {
        bool ok = false;
        options->rate = parser.value(QStringLiteral("rate")).toDouble(&ok);
        if (!ok || !(options->rate > 0) || options->rate > 1e6) {
            *error = QStringLiteral(
                "--rate takes a number of documents per second above 0 and up to 1000000");
            return false;
        }
    }
    if (!readNumber(parser, QStringLiteral("count"), 0, std::numeric_limits<qint64>::max(),
                    &options->count, error))
        return false;
    options->closeAfter = parser.isSet(QStringLiteral("close-after"));
    if (parser.isSet(QStringLiteral("files"))) {
        options->files = parser.positionalArguments();
        if (options->files.isEmpty()) {
            *error = QStringLiteral("--files needs at least one file name");
            return false;
        }
    } else if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\" (file names follow --files)")
                     .arg(parser.positionalArguments().first());
        return false;
    }

    if (parser.isSet(QStringLiteral("seed"))) {
        number = 0;
        if (!readNumber(parser, QStringLiteral("seed"), 0, 4294967295LL, &number, error))
            return false;
        options->seed = quint32(number);
    } else {
        options->seed = QRandomGenerator::global()->generate();
    }
    options->sequence = parser.isSet(QStringLiteral("sequence"));
    number = 0;
    if (!readNumber(parser, QStringLiteral("size"), 0, 256 * 1024 * 1024, &number, error))
        return false;
    options->size = int(number);

    options->badJson = parser.isSet(QStringLiteral("bad-json"));
    options->empty = parser.isSet(QStringLiteral("empty"));
    options->crlf = parser.isSet(QStringLiteral("crlf"));
    options->split = parser.isSet(QStringLiteral("split"));
    number = 1;
    if (!readNumber(parser, QStringLiteral("batch"), 1, 100000, &number, error))
        return false;
    options->batch = int(number);
    options->cut = parser.isSet(QStringLiteral("cut"));
    options->pretty = parser.isSet(QStringLiteral("pretty"));
    options->logPath = parser.value(QStringLiteral("log"));
    options->logTimes = parser.isSet(QStringLiteral("log-times"));

    if ((options->cut || options->closeAfter) && options->count < 0 && options->files.isEmpty()) {
        *error = QStringLiteral("--cut and --close-after need --count or --files");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestov-scoring-standin"));
    // A scoring server serves its local network: a proxy that the desktop names for the Internet
    // (all_proxy=socks5://...) would take its listening socket off this computer.
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in scoring server for testing KESTOV Internet on one computer.\n"
        "Announces itself by UDP on loopback and sends every TCP client its own stream of\n"
        "JSON documents (ranking, position, matches, status, clock), each ended by byte 4.\n"
        "Prints \"PORT <n>\" on the standard output once it listens; notes go to the\n"
        "standard error. Ctrl-C or SIGTERM ends it."));
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("announce-port"),
          QStringLiteral("UDP port to announce to (default 5433, 0: do not announce)."),
          QStringLiteral("port") },
        { QStringLiteral("interval"),
          QStringLiteral("Milliseconds between announcements (default 1000)."),
          QStringLiteral("ms") },
        { QStringLiteral("ipv6"),
          QStringLiteral("Announce to ::1 and listen on ::1 instead of 127.0.0.1.") },
        { QStringLiteral("host"),
          QStringLiteral("Host written in the announcement (default 127.0.0.1, or ::1)."),
          QStringLiteral("host") },
        { QStringLiteral("port"),
          QStringLiteral("TCP port to listen on (default 0: any free port)."),
          QStringLiteral("port") },
        { QStringLiteral("listen"), QStringLiteral("Address to listen on instead of loopback."),
          QStringLiteral("address") },
        { QStringLiteral("rate"),
          QStringLiteral("Documents per second to each client (default 2)."), QStringLiteral("n") },
        { QStringLiteral("count"),
          QStringLiteral("Stop sending after this many documents; the connection stays open."),
          QStringLiteral("n") },
        { QStringLiteral("close-after"),
          QStringLiteral("Close the connection once the documents of --count or --files are "
                         "sent.") },
        { QStringLiteral("files"),
          QStringLiteral("Send the contents of the files given as arguments instead, unchanged, "
                         "in order, once each.") },
        { QStringLiteral("seed"),
          QStringLiteral("Seed of the made-up contents, for repeatable runs (default: random, "
                         "shown on the standard error)."),
          QStringLiteral("n") },
        { QStringLiteral("sequence"),
          QStringLiteral("Add \"seq\", counting up from 1, to every document.") },
        { QStringLiteral("size"), QStringLiteral("Pad every document to about this many bytes."),
          QStringLiteral("bytes") },
        { QStringLiteral("pretty"), QStringLiteral("Indent documents, with line feeds.") },
        { QStringLiteral("crlf"),
          QStringLiteral("Indent documents with carriage return and line feed.") },
        { QStringLiteral("bad-json"),
          QStringLiteral("Send text that is not JSON, ended by byte 4, after the 1st, 4th, 7th... "
                         "document.") },
        { QStringLiteral("empty"),
          QStringLiteral("Send an empty document (byte 4 alone) after the 1st, 4th, 7th... "
                         "document.") },
        { QStringLiteral("split"),
          QStringLiteral("Send every write in three pieces, 20 ms apart.") },
        { QStringLiteral("batch"), QStringLiteral("Put this many documents in one write."),
          QStringLiteral("n") },
        { QStringLiteral("cut"),
          QStringLiteral("After --count documents, send half a document and close.") },
        { QStringLiteral("log"),
          QStringLiteral("Append every document sent, as one compact JSON line, to this file."),
          QStringLiteral("file") },
        { QStringLiteral("log-times"),
          QStringLiteral("Write each --log line as {\"time_us\":<t>,\"document\":<document>}, "
                         "t being when its last byte was handed to the network, in microseconds "
                         "since 1970.") },
    });
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Files to send, with --files."),
                                 QStringLiteral("[files...]"));
    parser.process(app);

    StandInOptions options;
    QString error;
    if (!readOptions(parser, &options, &error)) {
        note(error);
        return 2;
    }
    if (!installSignalHandlers()) {
        note(QStringLiteral("cannot install the signal handlers"));
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        Q_UNUSED(got)
        app.quit();
    });

    StandInServer server(options);
    if (!server.start(&error)) {
        note(error);
        return 1;
    }
    if (options.files.isEmpty())
        note(QStringLiteral("seed %1").arg(options.seed));
    std::printf("PORT %u\n", unsigned(server.port()));
    std::fflush(stdout);

    const int result = app.exec();
    server.stop();
    note(QStringLiteral("stopped"));
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return result;
}
