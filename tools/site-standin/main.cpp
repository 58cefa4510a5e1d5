// A stand-in for the results web site, on loopback: the five form pages and the upload page, a
// small table of accounts, and a record of every request it receives.
#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Filled once in main from the command line, then only read by the request handlers.
struct Options
{
    QString listen = QStringLiteral("127.0.0.1");
    int port = 0;
    // User name to password. An account given without a colon gets an empty password.
    QMap<QString, QString> accounts;
    QString recordPath;
    // Above 0, every request gets this status and body, with no account check.
    int status = 0;
    QByteArray body;
    int delayMs = 0;
    bool silent = false;
    bool closeWithoutAnswer = false;
    bool quickAck = false;
    int stallMs = 0;
    bool stallAtStart = false;
};

// Set on SIGINT or SIGTERM; waits in waitOutStall and in silent answers end early once it is true.
std::atomic<bool> stopping{false};
std::mutex stopMutex;
std::condition_variable stopCondition;
// Set in main so the signal handler can stop the HTTP server; it stays null in --close mode.
httplib::Server *server = nullptr;
// The listening socket of --close mode. The signal handler shuts it down so the blocked accept
// returns with an error and runClosing's loop ends.
int rawListener = -1;
// Requests that arrive before this time are held until it; 0 while the site does not stall.
std::atomic<qint64> stallUntilUs{0};
// Copied from --stall-ms because onStallSignal can reach only globals.
int stallLengthMs = 0;

void onSignal(int)
{
    // notify_all wakes handlers waiting on stopCondition, and server->stop ends listen_after_bind
    // so main can return.
    stopping = true;
    stopCondition.notify_all();
    if (server)
        server->stop();
    if (rawListener >= 0)
        ::shutdown(rawListener, SHUT_RDWR);
}

qint64 nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void onStallSignal(int)
{
    // Each SIGUSR1 starts the full stall length again from now. With --stall-ms 2000, a second
    // signal one second into a stall moves its end to three seconds after the first.
    stallUntilUs = nowMicroseconds() + qint64(stallLengthMs) * 1000;
}

// Holds a request that arrived while the site stalls until the stall is over.
void waitOutStall(qint64 arrivedUs)
{
    // Read once into a local; a request that arrived at or after the end of the stall is not held.
    const qint64 until = stallUntilUs;
    if (arrivedUs >= until)
        return;
    std::unique_lock<std::mutex> lock(stopMutex);
    // Waits until - arrivedUs from now (arrival at 1000 µs with the end at 3000 µs waits 2000 µs),
    // and a stop ends the wait early.
    stopCondition.wait_for(lock, std::chrono::microseconds(until - arrivedUs),
                           [] { return stopping.load(); });
}

// Form fields in their order, decoded the way a web site reads them.
QJsonArray formFields(const std::string &raw)
{
    QJsonArray fields;
    const QByteArray bytes = QByteArray::fromStdString(raw);
    // An empty body gives no fields, rather than the single empty-named field that split would
    // give.
    if (bytes.isEmpty())
        return fields;
    // Pairs keep their order and any duplicates: "a=1&b=x+y&a" gives [["a","1"],["b","x
    // y"],["a",""]].
    for (QByteArray pair : bytes.split('&')) {
        const int eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // + becomes a space before percent decoding, so %2B still yields a literal plus.
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.append(QJsonArray{QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                                 QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

// Returns the first pair whose name matches. found tells a missing field apart from an empty
// value.
QString fieldValue(const QJsonArray &fields, const QString &name, bool *found)
{
    for (const QJsonValue &field : fields) {
        const QJsonArray pair = field.toArray();
        if (pair.at(0).toString() == name) {
            *found = true;
            return pair.at(1).toString();
        }
    }
    *found = false;
    return QString();
}

// Appends one compact JSON line per request to the record file. Handlers may call it from several
// threads, so the write and the counter are guarded by the mutex.
class Recorder
{
public:
    explicit Recorder(const QString &path)
    {
        // With an empty path the file stays closed and record writes nothing; a path that cannot
        // be opened ends the process with status 1.
        if (!path.isEmpty()) {
            file.setFileName(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                std::fprintf(stderr, "cannot open record file %s\n", qPrintable(path));
                std::exit(1);
            }
        }
    }

    void record(const httplib::Request &req, const QJsonArray &fields, qint64 receivedUs)
    {
        record(req, req.body, fields, receivedUs);
    }

    void record(const httplib::Request &req, const std::string &body, const QJsonArray &fields,
                qint64 receivedUs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!file.isOpen())
            return;
        // seq counts recorded requests from 1 in the order they take the lock, which can differ
        // from the order of time_us.
        QJsonObject entry{{QStringLiteral("seq"), ++count},
                          {QStringLiteral("time_us"), receivedUs},
                          {QStringLiteral("method"), QString::fromStdString(req.method)},
                          {QStringLiteral("path"), QString::fromStdString(req.path)},
                          {QStringLiteral("content_type"),
                           QString::fromStdString(req.get_header_value("Content-Type"))},
                          {QStringLiteral("fields"), fields},
                          {QStringLiteral("body"), QString::fromStdString(body)}};
        QJsonArray query;
        for (const auto &param : req.params)
            query.append(QJsonArray{QString::fromStdString(param.first),
                                    QString::fromStdString(param.second)});
        // Only GET entries carry query and target. POST entries carry their decoded fields and raw
        // body.
        if (req.method == "GET") {
            entry.insert(QStringLiteral("query"), query);
            entry.insert(QStringLiteral("target"), QString::fromStdString(req.target));
        }
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        // Flushed line by line so a test can read the record while the site runs.
        file.flush();
    }

private:
    std::mutex mutex;
    QFile file;
    int count = 0;
};

// Delayed acknowledgements hold back the body that a client writes after the header: ask the
// kernel to send the pending acknowledgement at once on the connection that carries this request.
void quickAck(const httplib::Request &req, int localPort)
{
    // Cached per handler thread: the descriptor search runs again only when this thread sees a
    // different peer port.
    thread_local int cachedFd = -1;
    thread_local int cachedPort = -1;
    if (cachedPort != req.remote_port) {
        cachedFd = -1;
        // Scans descriptors 3 to 4095 for the socket whose peer port and local port match this
        // request. Descriptors that are not connected sockets fail getpeername or getsockname and
        // are skipped.
        for (int fd = 3; fd < 4096 && cachedFd < 0; ++fd) {
            sockaddr_storage peer{};
            sockaddr_storage local{};
            socklen_t peerLen = sizeof peer;
            socklen_t localLen = sizeof local;
            if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0
                || getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0)
                continue;
            auto portOf = [](const sockaddr_storage &a) {
                // The address family picks which layout the port is read from.
                return a.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port)
                    : ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
            };
            if (portOf(peer) == req.remote_port && portOf(local) == localPort)
                cachedFd = fd;
        }
        // A failed search is cached too: cachedFd stays -1, and nothing is set until the peer port
        // changes.
        cachedPort = req.remote_port;
    }
    if (cachedFd >= 0) {
        int on = 1;
        // TCP_QUICKACK does not stay set on Linux, so it is set again for each request.
        setsockopt(cachedFd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
}

// Accepts connections, reads what arrives and closes them without an answer.
int runClosing(const Options &options)
{
    // No HTTP server in this mode: a plain socket accepts, reads at most one chunk and closes, so
    // the client sees the connection end without any answer.
    rawListener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // SO_REUSEADDR lets a fixed port be bound again right after a previous run.
    setsockopt(rawListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    inet_pton(AF_INET, options.listen.toLatin1().constData(), &address.sin_addr);
    if (bind(rawListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(rawListener, 16) != 0) {
        std::perror("bind");
        return 1;
    }
    socklen_t length = sizeof address;
    // Reads back the port the system picked when --port is 0, and prints it in the same PORT line
    // as the HTTP mode.
    getsockname(rawListener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    while (!stopping) {
        const int client = accept(rawListener, nullptr, nullptr);
        // Any failed accept, including the one caused by onSignal's shutdown, ends the loop and
        // returns 0.
        if (client < 0)
            break;
        // A one-second receive timeout keeps a client that sends nothing from holding the only
        // accepting thread for long.
        timeval timeout{1, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char chunk[4096];
        (void)recv(client, chunk, sizeof chunk, 0);
        ::close(client);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestov-site-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in results web site on loopback. Prints \"PORT <n>\" once it listens.\n"
        "Pages: POST /show.php /hide.php /updateranking.php /updatepositions.php "
        "/updatematches.php, GET /uploadpdf.php.\n"
        "An unknown user name gets 404, a wrong password 401, anything else 200 \"OK\"."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("TCP port (default 0: any free port)."),
         QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("account"),
         QStringLiteral("An account user:password (repeatable; default demo:demo)."),
         QStringLiteral("user:password")},
        {QStringLiteral("record"), QStringLiteral("Append one JSON line per request to this file."),
         QStringLiteral("file")},
        {QStringLiteral("status"),
         QStringLiteral("Answer every request with this status instead (e.g. 500)."),
         QStringLiteral("code")},
        {QStringLiteral("body"), QStringLiteral("Body of the answer given with --status."),
         QStringLiteral("text")},
        {QStringLiteral("body-hex"),
         QStringLiteral("The same body as hexadecimal bytes, for bytes a command line cannot carry "
                        "(such as a zero byte)."),
         QStringLiteral("hex")},
        {QStringLiteral("delay-ms"), QStringLiteral("Answer only after this many milliseconds."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("silent"),
         QStringLiteral("Take the request and never answer (until the stand-in stops).")},
        {QStringLiteral("close"), QStringLiteral("Close every connection without answering.")},
        {QStringLiteral("quickack"),
         QStringLiteral("Acknowledge every segment at once (TCP_QUICKACK).")},
        {QStringLiteral("stall-ms"),
         QStringLiteral("On SIGUSR1, stall for this many milliseconds: every request that "
                        "arrives meanwhile is held, and answered once the stall is over."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("stall-at-start"), QStringLiteral("Begin with such a stall.")},
    });
    parser.process(app);

    Options options;
    options.listen = parser.value(QStringLiteral("listen"));
    options.port = parser.value(QStringLiteral("port")).toInt();
    const QStringList accounts = parser.values(QStringLiteral("account"));
    // Without --account the only account is demo:demo. With --account ann:x --account bob, ann has
    // password x and bob an empty one; a repeated user name keeps the last password.
    for (const QString &account : accounts.isEmpty() ? QStringList{QStringLiteral("demo:demo")}
                                                      : accounts) {
        const int colon = account.indexOf(QLatin1Char(':'));
        options.accounts.insert(account.left(colon), colon < 0 ? QString() : account.mid(colon + 1));
    }
    options.recordPath = parser.value(QStringLiteral("record"));
    options.status = parser.value(QStringLiteral("status")).toInt();
    options.body = parser.value(QStringLiteral("body")).toUtf8();
    if (parser.isSet(QStringLiteral("body-hex"))) {
        const QByteArray hex = parser.value(QStringLiteral("body-hex")).toLatin1();
        options.body = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex digits, so the input is checked by encoding
        // the result back. "0a0B" passes, while "0g" or an odd number of digits exits with status
        // 2.
        if (options.body.toHex().compare(hex, Qt::CaseInsensitive) != 0) {
            std::fprintf(stderr, "--body-hex takes pairs of hexadecimal digits, not %s\n",
                         hex.constData());
            return 2;
        }
    }
    options.delayMs = parser.value(QStringLiteral("delay-ms")).toInt();
    options.silent = parser.isSet(QStringLiteral("silent"));
    options.closeWithoutAnswer = parser.isSet(QStringLiteral("close"));
    options.quickAck = parser.isSet(QStringLiteral("quickack"));
    options.stallMs = parser.value(QStringLiteral("stall-ms")).toInt();
    options.stallAtStart = parser.isSet(QStringLiteral("stall-at-start"));
    stallLengthMs = options.stallMs;
    // A start-up stall takes the same path as SIGUSR1, so stallLengthMs must already be set.
    if (options.stallAtStart)
        onStallSignal(0);
    std::signal(SIGUSR1, onStallSignal);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, a write to a closed peer returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // --close takes over completely: the recorder, accounts and status are not used in that mode.
    if (options.closeWithoutAnswer)
        return runClosing(options);

    Recorder recorder(options.recordPath);
    httplib::Server http;
    // As real web servers do: the answer's header and body leave together, not one ack apart.
    http.set_tcp_nodelay(true);
    server = &http;
    int localPort = 0;

    // Shared by every page. It first waits out any stall, then stays silent, answers with the
    // fixed status, or checks the account. --delay-ms applies both to fixed-status answers and to
    // account checks.
    auto answer = [&](const httplib::Request &req, httplib::Response &res, const QJsonArray &fields,
                      bool formPage, qint64 arrivedUs) {
        waitOutStall(arrivedUs);
        if (options.silent) {
            std::unique_lock<std::mutex> lock(stopMutex);
            // A silent answer returns without touching the response after ten minutes at most, or
            // sooner when stopping.
            stopCondition.wait_for(lock, std::chrono::minutes(10), [] { return stopping.load(); });
            return;
        }
        if (options.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
        // A fixed status answers before any account check, so even an unknown user gets it.
        if (options.status > 0) {
            res.status = options.status;
            res.set_content(options.body.constData(), size_t(options.body.size()),
                            "text/plain; charset=utf-8");
            return;
        }
        bool hasUser = false;
        bool hasPassword = false;
        QString user;
        QString password;
        if (formPage) {
            user = fieldValue(fields, QStringLiteral("username"), &hasUser);
            password = fieldValue(fields, QStringLiteral("password"), &hasPassword);
        } else {
            // On the upload page the credentials come from the query; a missing password reads as
            // empty and so matches only an account whose password is empty.
            hasUser = req.has_param("username");
            user = QString::fromStdString(req.get_param_value("username"));
            password = QString::fromStdString(req.get_param_value("password"));
        }
        // With the default account, demo with password demo gets 200, demo with password x gets
        // 401, and a missing username or user x gets 404.
        if (!hasUser || !options.accounts.contains(user)) {
            res.status = 404;
            res.set_content("Identifiant inconnu", "text/plain; charset=utf-8");
        } else if (options.accounts.value(user) != password) {
            res.status = 401;
            res.set_content("Mot de passe invalide", "text/plain; charset=utf-8");
        } else if (formPage) {
            res.status = 200;
            res.set_content("OK", "text/plain; charset=utf-8");
        } else {
            res.status = 200;
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                            "<title>Feuilles de scores</title></head><body>"
                            "<h1>Feuilles de scores (PDF)</h1>"
                            "<form method=\"post\" enctype=\"multipart/form-data\">"
                            "<input type=\"file\" name=\"pdf\" accept=\"application/pdf\" multiple>"
                            "<button>Envoyer</button></form></body></html>",
                            "text/html; charset=utf-8");
        }
    };

    // The five form pages. The error handler also uses this list to tell known paths from stray
    // ones.
    const std::vector<std::string> formPages = {"/show.php", "/hide.php", "/updateranking.php",
                                                "/updatepositions.php", "/updatematches.php"};
    for (const std::string &path : formPages) {
        // Read through a content reader: the library's own reading refuses form bodies above
        // 8 KB with 413, and documents of the scoring server are larger.
        http.Post(path, [&](const httplib::Request &req, httplib::Response &res,
                            const httplib::ContentReader &reader) {
            // The header is in; a client that holds its body back until the header is
            // acknowledged gets that acknowledgement now rather than after the delay.
            if (options.quickAck)
                quickAck(req, localPort);
            std::string body;
            // Collects every chunk; returning true keeps the reader going until the body ends.
            reader([&body](const char *data, size_t length) {
                body.append(data, length);
                return true;
            });
            // The time is taken after the whole body is read, and that one time is both recorded
            // and used for the stall check.
            const qint64 received = nowMicroseconds();
            const QJsonArray fields = formFields(body);
            recorder.record(req, body, fields, received);
            answer(req, res, fields, true, received);
        });
    }
    http.Get("/uploadpdf.php", [&](const httplib::Request &req, httplib::Response &res) {
        const qint64 received = nowMicroseconds();
        // A GET is recorded with its raw body and no form fields; its query parameters go into the
        // entry's query list.
        recorder.record(req, QJsonArray(), received);
        answer(req, res, QJsonArray(), false, received);
    });
    // Anything else is unknown to the site; it is recorded too, so tests see stray requests.
    http.set_error_handler([&](const httplib::Request &req, httplib::Response &) {
        // A known path can also reach this handler when its answer is an error status. Such
        // requests were already recorded by their page handler, so only unknown paths are recorded
        // here.
        const bool known = req.path == "/uploadpdf.php"
            || std::find(formPages.begin(), formPages.end(), req.path) != formPages.end();
        if (!known)
            recorder.record(req, formFields(req.body), nowMicroseconds());
    });

    // Port 0 binds any free port and returns it. A fixed port is kept only if binding worked, and
    // otherwise becomes -1.
    if (options.port == 0)
        localPort = http.bind_to_any_port(options.listen.toStdString());
    else
        localPort = http.bind_to_port(options.listen.toStdString(), options.port) ? options.port
                                                                                 : -1;
    if (localPort <= 0) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", qPrintable(options.listen), options.port);
        return 1;
    }
    // The PORT line on stdout tells a waiting test where to connect. It is printed only after
    // binding, so a connection can already queue.
    std::printf("PORT %d\n", localPort);
    std::fflush(stdout);
    // localPort is set before serving starts, and the quickAck handlers read it by reference. This
    // call blocks until onSignal stops the server.
    http.listen_after_bind();
    return 0;
}
