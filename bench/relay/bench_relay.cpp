// Measures the relay on loopback: documents per second and the time from a document leaving the
// scoring stand-in to its request reaching the site stand-in.
//
//   --mode relay: the real main window and link, connected to the scoring stand-in;
//   --mode floor: the same bodies posted straight through QNetworkAccessManager, as the floor
//                 the relay is compared with.
//
// Both read the site's record afterwards and append one result line to --result.
#include "formencoding.h"
#include "mainwindow.h"
#include "messagehandler.h"
#include "programnames.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

const QString user = QStringLiteral("demo");
const QString password = QStringLiteral("demo");

qint64 nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QList<QJsonObject> readLines(const QString &path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return lines;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// What the relay run adds to its result line.
struct RelayFigures
{
    double guiCpuMs = 0;
    double idleRssMb = 0;
    double peakRssMb = 0;
    int dropped = 0;
};

// Runs the event loop until done() holds or the time is up; false when the time ran out. The
// thread sleeps between events, so that its CPU time is the relay's own.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double percentile(QVector<qint64> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int index = qBound(0, int(fraction * (values.size() - 1) + 0.5), values.size() - 1);
    return values.at(index) / 1000.0;
}

// Matches the site's record with the send times by the documents' "seq".
QString evaluate(const QString &label, const QHash<qint64, qint64> &sentUs, const QString &record)
{
    QHash<qint64, qint64> arrivedUs;
    int duplicated = 0;
    for (const QJsonObject &entry : readLines(record)) {
        const QJsonArray fields = entry.value(QStringLiteral("fields")).toArray();
        const QJsonObject document
            = QJsonDocument::fromJson(fields.at(2).toArray().at(1).toString().toUtf8()).object();
        const qint64 seq = document.value(QStringLiteral("seq")).toVariant().toLongLong();
        if (arrivedUs.contains(seq))
            ++duplicated;
        else
            arrivedUs.insert(seq, entry.value(QStringLiteral("time_us")).toVariant().toLongLong());
    }
    QVector<qint64> latencies;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = 0;
    int lost = 0;
    for (auto it = sentUs.cbegin(); it != sentUs.cend(); ++it) {
        const qint64 seq = it.key();
        if (!sentUs.contains(seq) || !arrivedUs.contains(seq)) {
            ++lost;
            continue;
        }
        first = qMin(first, sentUs.value(seq));
        last = qMax(last, arrivedUs.value(seq));
        latencies << arrivedUs.value(seq) - sentUs.value(seq);
    }
    const double seconds = last > first ? (last - first) / 1e6 : 0;
    return QStringLiteral("%1 docs=%2 per_s=%3 median_ms=%4 p99_ms=%5 lost=%6 duplicated=%7 "
                          "drain_s=%8")
        .arg(label)
        .arg(sentUs.size())
        .arg(seconds > 0 ? latencies.size() / seconds : 0, 0, 'f', 1)
        .arg(percentile(latencies, 0.5), 0, 'f', 3)
        .arg(percentile(latencies, 0.99), 0, 'f', 3)
        .arg(lost)
        .arg(duplicated)
        .arg(seconds, 0, 'f', 2);
}

bool isPosted(const QJsonObject &document)
{
    static const QStringList types { QStringLiteral("ranking"), QStringLiteral("position"),
                                     QStringLiteral("matches") };
    return types.contains(document.value(QStringLiteral("dataType")).toString());
}

// Notes the send time by "seq" of a document of the stand-in's log that the relay posts; the
// others it only logs.
void noteSendTime(const QByteArray &logLine, QHash<qint64, qint64> *times)
{
    const QJsonObject line = QJsonDocument::fromJson(logLine).object();
    const QJsonObject document = line.value(QStringLiteral("document")).toObject();
    if (isPosted(document))
        times->insert(document.value(QStringLiteral("seq")).toVariant().toLongLong(),
                      line.value(QStringLiteral("time_us")).toVariant().toLongLong());
}

// Counts the posts that the window drops for a site that does not answer, then logs as the
// program does.
int droppedPosts = 0;

void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg && message.startsWith(QLatin1String("The site does not answer")))
        ++droppedPosts;
    messageHandler(type, context, message);
}

bool runRelay(int scoringPort, qint64 count, const QString &scoringLog, int sampleSeconds,
              QHash<qint64, qint64> *sentUs, RelayFigures *figures)
{
    qInstallMessageHandler(countingHandler);
    MainWindow window;
    window.show();
    // The window at rest, before any document: what the relay's growth is measured against.
    QElapsedTimer settle;
    settle.start();
    runUntil([&settle] { return settle.elapsed() >= 1000; }, 2000);
    figures->idleRssMb = rssMb();
    auto *manager = window.findChild<QNetworkAccessManager *>();
    qint64 replies = 0;
    QObject::connect(manager, &QNetworkAccessManager::finished, [&replies] { ++replies; });
    // A failed request opens a panel that waits for an operator; nobody is there to close it.
    QTimer panelCloser;
    int panels = 0;
    QObject::connect(&panelCloser, &QTimer::timeout, [&] {
        for (QDialog *panel : window.findChildren<QDialog *>()) {
            if (panel->isVisible()) {
                ++panels;
                panel->reject();
            }
        }
    });
    panelCloser.start(100);
    // As an announcement of the stand-in would; announcements themselves are not measured.
    QMetaObject::invokeMethod(&window, "processServerAddressChanged", Qt::DirectConnection,
                              Q_ARG(QString, QStringLiteral("127.0.0.1")), Q_ARG(int, scoringPort));
    // RSS and the posts waiting for the site, every so often while the relay runs.
    QElapsedTimer sinceConnect;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        std::fprintf(stderr, "sample t=%lld rss_mb=%.1f growth_mb=%.1f waiting=%d waiting_mb=%.1f "
                     "dropped=%d\n",
                     sinceConnect.elapsed() / 1000, rssMb(), rssMb() - figures->idleRssMb,
                     window.postQueue().waiting(),
                     window.postQueue().waitingBytes() / (1024.0 * 1024.0), droppedPosts);
    });
    if (sampleSeconds > 0)
        sampler.start(sampleSeconds * 1000);
    const double cpuBefore = threadCpuMs();
    sinceConnect.start();
    window.findChild<QPushButton *>(QStringLiteral("connectButton"))->click();
    // The stand-in's log is complete once it has sent everything; only then is the number of
    // requests to wait for known.
    qint64 expected = -1;
    // Looked at four times a second, reading only what the stand-in added since: reading the
    // whole log at every wake-up would take the GUI thread away from the relay being measured.
    QElapsedTimer sinceLook;
    sinceLook.start();
    QFile logFile(scoringLog);
    qint64 logLines = 0;
    QByteArray unread;
    double benchCpuMs = 0;
    const bool done = runUntil(
        [&] {
            if (expected < 0) {
                if (sinceLook.elapsed() < (unread.contains('\n') ? 20 : 250))
                    return false;
                sinceLook.restart();
                // The bench's own reading is not the relay's: its thread time is taken off. A
                // few thousand lines at a time, so that it never holds the relay up for long.
                const double lookStart = threadCpuMs();
                if (!logFile.isOpen() && !logFile.open(QIODevice::ReadOnly))
                    return false;
                unread += logFile.readAll();
                int from = 0;
                for (int taken = 0; taken < 2000; ++taken) {
                    const int end = unread.indexOf('\n', from);
                    if (end < 0)
                        break;
                    noteSendTime(unread.mid(from, end - from), sentUs);
                    ++logLines;
                    from = end + 1;
                }
                unread.remove(0, from);
                if (logLines >= count)
                    expected = sentUs->size();
                benchCpuMs += threadCpuMs() - lookStart;
                if (expected < 0)
                    return false;
            }
            return replies + droppedPosts >= expected;
        },
        900000);
    figures->guiCpuMs = threadCpuMs() - cpuBefore - benchCpuMs;
    figures->peakRssMb = peakRssMb();
    figures->dropped = droppedPosts;
    if (!done)
        std::fprintf(stderr, "relay: %lld of %lld replies before the time ran out\n", replies,
                     expected);
    if (panels > 0)
        std::fprintf(stderr, "relay: %d failure panels\n", panels);
    return done && (panels == 0 || sampleSeconds > 0);
}

bool runFloor(const QString &siteAddress, const QList<QJsonObject> &documents,
              QHash<qint64, qint64> *sentUs)
{
    QList<QByteArray> bodies;
    QList<qint64> seqs;
    for (const QJsonObject &line : documents) {
        const QJsonObject document = line.value(QStringLiteral("document")).toObject();
        if (!isPosted(document))
            continue;
        seqs << document.value(QStringLiteral("seq")).toVariant().toLongLong();
        bodies << formencoding::body(
            { { QStringLiteral("username"), user },
              { QStringLiteral("password"), password },
              { QStringLiteral("data"),
                QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)) } });
    }
    QNetworkAccessManager manager;
    int replies = 0;
    QObject::connect(&manager, &QNetworkAccessManager::finished, [&replies](QNetworkReply *reply) {
        ++replies;
        reply->deleteLater();
    });
    QNetworkRequest request(QUrl(siteAddress + QStringLiteral("/updateranking.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    for (int i = 0; i < bodies.size(); ++i) {
        sentUs->insert(seqs.at(i), nowMicroseconds());
        manager.post(request, bodies.at(i));
    }
    const bool done = runUntil([&] { return replies >= bodies.size(); }, 600000);
    if (!done)
        std::fprintf(stderr, "floor: %d of %d replies before the time ran out\n", replies,
                     int(bodies.size()));
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // As the program does; they name the settings that the window reads.
    setProgramNames();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("mode"), QStringLiteral("relay or floor."), QStringLiteral("mode") },
        { QStringLiteral("label"), QStringLiteral("First word of the result line."),
          QStringLiteral("text") },
        { QStringLiteral("site"), QStringLiteral("Base address of the site stand-in."),
          QStringLiteral("address") },
        { QStringLiteral("site-record"), QStringLiteral("The site stand-in's --record file."),
          QStringLiteral("file") },
        { QStringLiteral("scoring-port"), QStringLiteral("Port of the scoring stand-in (relay)."),
          QStringLiteral("port") },
        { QStringLiteral("scoring-log"),
          QStringLiteral("The scoring stand-in's --log --log-times file (relay: written by it; "
                         "floor: the documents to post)."),
          QStringLiteral("file") },
        { QStringLiteral("count"),
          QStringLiteral("Number of documents the scoring stand-in sends (relay)."),
          QStringLiteral("n") },
        { QStringLiteral("result"), QStringLiteral("Append the result line to this file."),
          QStringLiteral("file") },
        { QStringLiteral("sample-seconds"),
          QStringLiteral("Print RSS and the waiting posts this often (relay); a run with samples "
                         "expects the site to fail posts."),
          QStringLiteral("s"), QStringLiteral("0") },
    });
    parser.process(app);
    const QString mode = parser.value(QStringLiteral("mode"));
    const qint64 count = parser.value(QStringLiteral("count")).toLongLong();
    const QString scoringLog = parser.value(QStringLiteral("scoring-log"));

    QHash<qint64, qint64> sentUs;
    RelayFigures figures;
    bool done = false;
    if (mode == QLatin1String("relay")) {
        {
            QSettings settings;
            settings.setValue(QStringLiteral("address"), parser.value(QStringLiteral("site")));
            settings.setValue(QStringLiteral("username"), user);
            settings.setValue(QStringLiteral("password"), password);
        }
        done = runRelay(parser.value(QStringLiteral("scoring-port")).toInt(), count, scoringLog,
                        parser.value(QStringLiteral("sample-seconds")).toInt(), &sentUs,
                        &figures);
    } else if (mode == QLatin1String("floor")) {
        done = runFloor(parser.value(QStringLiteral("site")), readLines(scoringLog), &sentUs);
    } else {
        std::fprintf(stderr, "--mode takes relay or floor\n");
        return 2;
    }

    QString line = evaluate(parser.value(QStringLiteral("label")), sentUs,
                            parser.value(QStringLiteral("site-record")));
    if (mode == QLatin1String("relay"))
        line += QStringLiteral(" gui_ms_per_doc=%1 idle_rss_mb=%2 peak_rss_mb=%3 dropped=%4")
                    .arg(sentUs.isEmpty() ? 0 : figures.guiCpuMs / sentUs.size(), 0, 'f', 4)
                    .arg(figures.idleRssMb, 0, 'f', 1)
                    .arg(figures.peakRssMb, 0, 'f', 1)
                    .arg(figures.dropped);
    std::fprintf(stderr, "%s\n", qPrintable(line));
    QFile result(parser.value(QStringLiteral("result")));
    if (result.open(QIODevice::Append))
        result.write(line.toUtf8() + '\n');
    return done ? 0 : 1;
}
