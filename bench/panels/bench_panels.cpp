// Measures what the message panels of failed posts do to the documents that come behind them:
// the order in which the site receives the documents, and those it never receives, while each
// panel stays open for a while or is never closed.
//
//   --case a: three documents; the second and third queue up just as the answer to the first
//             comes back, and each panel stays open 3 s.
//   --case b: 300 documents 2 ms apart, each panel open 4 s.
//   --case c: 20 bursts of 15 documents a quarter of a second apart; no panel is ever closed
//             until the site has been quiet for a while, and only then are they all closed.
//
// The window is the real one, offscreen, pointed at the site stand-in that --site names; the
// documents come from a thread of its own, as the link's do. The result line goes to stderr and
// is appended to --result.
#include "mainwindow.h"
#include "programnames.h"
#include "watchdog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

qint64 msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Sending
{
    int atMs;
    int seq;
};

} // namespace

// Emits the documents at their planned times from its own thread, so that they queue into the
// window's thread as the link's do.
class Feeder : public QObject
{
    Q_OBJECT

public:
    Feeder(std::vector<Sending> sendings, Clock::time_point from)
        : plan(std::move(sendings)), start(from)
    { }

    std::atomic<bool> finished { false };

signals:
    void jsonDocUpdate(QJsonDocument jsonDoc);

public slots:
    void run()
    {
        for (const Sending &sending : plan) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(sending.atMs));
            emit jsonDocUpdate(QJsonDocument(
                QJsonObject { { QStringLiteral("dataType"), QStringLiteral("ranking") },
                              { QStringLiteral("seq"), sending.seq } }));
        }
        finished = true;
    }

private:
    const std::vector<Sending> plan;
    const Clock::time_point start;
};

namespace {

// The documents in the site's record, in the order it received them.
class Record
{
public:
    struct Arrival
    {
        int seq;
        qint64 timeUs;
    };

    explicit Record(const QString &path) { file.setFileName(path); }

    // Reads only what the site added since the last call.
    void poll()
    {
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return;
        unread += file.readAll();
        int from = 0;
        for (int end = unread.indexOf('\n'); end >= 0; end = unread.indexOf('\n', from)) {
            take(QJsonDocument::fromJson(unread.mid(from, end - from)).object());
            from = end + 1;
        }
        unread.remove(0, from);
    }

    const QVector<Arrival> &arrivals() const { return list; }
    int requests() const { return requestCount; }

private:
    void take(const QJsonObject &entry)
    {
        ++requestCount;
        if (entry.value(QStringLiteral("path")).toString() != QLatin1String("/updateranking.php"))
            return;
        for (const QJsonValue &field : entry.value(QStringLiteral("fields")).toArray()) {
            const QJsonArray pair = field.toArray();
            if (pair.at(0).toString() != QLatin1String("data"))
                continue;
            const QJsonObject document
                = QJsonDocument::fromJson(pair.at(1).toString().toUtf8()).object();
            list << Arrival { document.value(QStringLiteral("seq")).toInt(-1),
                              entry.value(QStringLiteral("time_us")).toVariant().toLongLong() };
        }
    }

    QFile file;
    QByteArray unread;
    QVector<Arrival> list;
    int requestCount = 0;
};

// Plays the operator: every 20 ms it looks at the panels open over the window and closes the
// newest once it has been open for the hold time. An outer panel's event loop can only end after
// the inner ones', so the newest always goes first.
class Operator : public QObject
{
public:
    Operator(QWidget *mainWindow, int hold) : window(mainWindow), holdMs(hold)
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] { look(); });
        timer.start();
    }

    // Below zero: never close.
    void setHold(int ms) { holdMs = ms; }
    int open() const { return int(seen.size()); }
    int opened() const { return openedCount; }
    int deepest() const { return deepestCount; }
    Clock::time_point lastOpen() const { return lastOpenTime; }
    const QVector<Clock::time_point> &opens() const { return openTimes; }

private:
    struct Seen
    {
        qint64 order;
        Clock::time_point since;
    };

    void look()
    {
        QList<QDialog *> panels;
        for (QObject *child : window->children()) {
            auto *panel = qobject_cast<QDialog *>(child);
            if (panel && panel->isVisible())
                panels << panel;
        }
        // A panel lives on the stack of the call that opened it: a later one may take the
        // address of one that is gone.
        for (auto it = seen.begin(); it != seen.end();) {
            if (panels.contains(static_cast<QDialog *>(it.key())))
                ++it;
            else
                it = seen.erase(it);
        }
        const Clock::time_point now = Clock::now();
        QDialog *newest = nullptr;
        for (QDialog *panel : panels) {
            if (!seen.contains(panel)) {
                seen.insert(panel, { ++openedCount, now });
                lastOpenTime = now;
                openTimes << now;
            }
            if (!newest || seen.value(panel).order > seen.value(newest).order)
                newest = panel;
        }
        deepestCount = std::max(deepestCount, int(panels.size()));
        if (newest && holdMs >= 0
            && now - seen.value(newest).since >= std::chrono::milliseconds(holdMs)) {
            seen.remove(newest);
            newest->reject();
        }
    }

    QWidget *window;
    int holdMs;
    QTimer timer;
    QHash<QObject *, Seen> seen;
    int openedCount = 0;
    int deepestCount = 0;
    Clock::time_point lastOpenTime = Clock::now();
    QVector<Clock::time_point> openTimes;
};

struct Case
{
    std::vector<Sending> plan;
    int holdMs;
    // The documents of the plan should have reached the site by then, counted from the start.
    int deadlineMs;
};

Case caseFor(const QString &name)
{
    Case c;
    if (name == QLatin1String("a")) {
        // The answer to document 0 comes some 300 ms after it leaves; 1 and 2 are queued just
        // before, while the window's thread is busy, so that the answer's steps queue behind them.
        c.plan = { { 0, 0 }, { 285, 1 }, { 285, 2 } };
        c.holdMs = 3000;
        c.deadlineMs = 20000;
    } else if (name == QLatin1String("b")) {
        for (int seq = 0; seq < 300; ++seq)
            c.plan.push_back({ 2 * seq, seq });
        c.holdMs = 4000;
        c.deadlineMs = 45000;
    } else if (name == QLatin1String("c")) {
        for (int burst = 0; burst < 20; ++burst) {
            for (int i = 0; i < 15; ++i)
                c.plan.push_back({ 250 * burst, 15 * burst + i });
        }
        c.holdMs = -1;
        c.deadlineMs = 30000;
    }
    return c;
}

QString joined(const QVector<int> &values)
{
    QStringList words;
    for (int value : values)
        words << QString::number(value);
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(' '));
}

// The result line of a run, from the documents the site had received when the measure ended.
QString evaluate(const QString &name, const QVector<Record::Arrival> &arrivals, int count,
                 int later)
{
    QVector<int> position(count, -1);
    QVector<qint64> timeUs(count, 0);
    int duplicated = 0;
    for (int i = 0; i < arrivals.size(); ++i) {
        const int seq = arrivals.at(i).seq;
        if (seq < 0 || seq >= count)
            continue;
        if (position[seq] >= 0) {
            ++duplicated;
            continue;
        }
        position[seq] = i;
        timeUs[seq] = arrivals.at(i).timeUs;
    }
    QVector<int> lost;
    for (int seq = 0; seq < count; ++seq) {
        if (position[seq] < 0)
            lost << seq;
    }
    QString line;
    if (name == QLatin1String("a")) {
        QVector<int> order;
        for (const Record::Arrival &arrival : arrivals)
            order << arrival.seq;
        QStringList ms;
        for (int seq = 0; seq < count; ++seq)
            ms << (position[seq] < 0 || position[0] < 0
                       ? QStringLiteral("-")
                       : QString::number((timeUs[seq] - timeUs[0]) / 1000));
        line = QStringLiteral("order %1; arrival ms %2")
                   .arg(joined(order), ms.join(QLatin1Char(' ')));
    } else if (name == QLatin1String("b")) {
        // Six posts on parallel connections may swap among themselves; a document that came
        // after one sent six or more places later was held back.
        QVector<int> late;
        QStringList ms;
        int firstLaterPosition = INT_MAX;
        for (int seq = count - 1; seq >= 0; --seq) {
            if (seq + 6 < count && position[seq + 6] >= 0)
                firstLaterPosition = std::min(firstLaterPosition, position[seq + 6]);
            if (position[seq] >= 0 && firstLaterPosition < position[seq])
                late.prepend(seq);
        }
        for (int seq : late)
            ms << QString::number((timeUs[seq] - timeUs[0]) / 1000);
        int afterAll = 0;
        for (int seq : late)
            afterAll += position[seq] >= arrivals.size() - late.size() ? 1 : 0;
        line = QStringLiteral("out of order %1; lost %2").arg(joined(late)).arg(lost.size());
        if (!late.isEmpty())
            line += QStringLiteral(" (arrival ms %1; %2 of them after all the others)")
                        .arg(ms.join(QLatin1Char(' ')))
                        .arg(afterAll);
        if (!lost.isEmpty())
            line += QStringLiteral("; lost %1").arg(joined(lost));
    } else {
        line = QStringLiteral("never reached %1 of %2").arg(lost.size()).arg(count);
        if (!lost.isEmpty())
            line += QStringLiteral(" (%1; %2 more requests once the panels were closed)")
                        .arg(joined(lost))
                        .arg(later);
    }
    if (duplicated > 0)
        line += QStringLiteral("; duplicated %1").arg(duplicated);
    return line;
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
        { QStringLiteral("case"), QStringLiteral("a, b or c."), QStringLiteral("name") },
        { QStringLiteral("label"), QStringLiteral("First words of the result line."),
          QStringLiteral("text") },
        { QStringLiteral("site"), QStringLiteral("Base address of the site stand-in."),
          QStringLiteral("address") },
        { QStringLiteral("record"), QStringLiteral("The site stand-in's --record file."),
          QStringLiteral("file") },
        { QStringLiteral("result"), QStringLiteral("Append the result line to this file."),
          QStringLiteral("file") },
        { QStringLiteral("quiet-ms"),
          QStringLiteral("Case c: how long the site must receive nothing after the last burst."),
          QStringLiteral("ms"), QStringLiteral("5000") },
    });
    parser.process(app);
    const QString name = parser.value(QStringLiteral("case"));
    const Case plan = caseFor(name);
    if (plan.plan.empty()) {
        std::fprintf(stderr, "--case takes a, b or c\n");
        return 2;
    }
    const int quietMs = parser.value(QStringLiteral("quiet-ms")).toInt();
    const int count = int(plan.plan.size());
    const int lastSendMs = plan.plan.back().atMs;
    Watchdog watchdog(plan.deadlineMs / 1000 + 60);

    {
        QSettings settings;
        settings.setValue(QStringLiteral("address"), parser.value(QStringLiteral("site")));
        settings.setValue(QStringLiteral("username"), QStringLiteral("demo"));
        settings.setValue(QStringLiteral("password"), QStringLiteral("demo"));
    }
    Record record(parser.value(QStringLiteral("record")));
    QString line;
    int exitCode = 0;
    {
        MainWindow window;
        window.show();
        // The window at rest before the first document.
        {
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
        }
        Operator panels(&window, plan.holdMs);

        const Clock::time_point start = Clock::now() + std::chrono::milliseconds(50);
        const qint64 startUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()
            + 50000;
        QThread feederThread;
        Feeder feeder(plan.plan, start);
        feeder.moveToThread(&feederThread);
        // The slot is private: reached by name, as a queued call from the feeder's thread.
        QObject::connect(&feeder, SIGNAL(jsonDocUpdate(QJsonDocument)), &window,
                         SLOT(processJsonDoc(QJsonDocument)));
        feederThread.start();
        QMetaObject::invokeMethod(&feeder, "run", Qt::QueuedConnection);

        if (name == QLatin1String("a")) {
            // Busy from just before 1 and 2 are queued until after the answer to 0 is in.
            const auto busyFrom = start + std::chrono::milliseconds(280) - Clock::now();
            QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(busyFrom),
                               Qt::PreciseTimer, &window, [start] {
                                   while (Clock::now() < start + std::chrono::milliseconds(340))
                                       ;
                               });
        }

        // Every check runs from a timer, so that it goes on inside the panels' event loops.
        QEventLoop loop;
        bool finishing = false;
        Clock::time_point finishStart;
        Clock::time_point lastRequest = Clock::now();
        int requestsSeen = 0;
        int measuredArrivals = 0;
        int measuredRequests = 0;
        QTimer control;
        QObject::connect(&control, &QTimer::timeout, [&] {
            record.poll();
            if (record.requests() != requestsSeen) {
                requestsSeen = record.requests();
                lastRequest = Clock::now();
            }
            if (!finishing) {
                bool over = msSince(start) > plan.deadlineMs;
                if (name == QLatin1String("c")) {
                    const Clock::time_point quietFrom
                        = std::max(lastRequest, start + std::chrono::milliseconds(lastSendMs));
                    over = over || (feeder.finished && msSince(quietFrom) >= quietMs);
                } else {
                    QVector<bool> arrived(count, false);
                    int distinct = 0;
                    for (const Record::Arrival &arrival : record.arrivals()) {
                        if (arrival.seq >= 0 && arrival.seq < count && !arrived[arrival.seq]) {
                            arrived[arrival.seq] = true;
                            ++distinct;
                        }
                    }
                    over = over || distinct == count;
                }
                if (!over)
                    return;
                if (msSince(start) > plan.deadlineMs)
                    std::fprintf(stderr, "%s: the time ran out\n", qPrintable(name));
                measuredArrivals = record.arrivals().size();
                measuredRequests = record.requests();
                // Measured; now every panel goes, the newest first, and what they held is posted.
                finishing = true;
                finishStart = Clock::now();
                panels.setHold(0);
                return;
            }
            const bool settled = panels.open() == 0 && feeder.finished
                && window.postQueue().onWire() == 0 && window.postQueue().waiting() == 0
                && msSince(panels.lastOpen()) >= 500 && msSince(lastRequest) >= 500;
            if (settled || msSince(finishStart) > 20000) {
                if (!settled) {
                    std::fprintf(stderr, "%s: not settled after the panels were closed\n",
                                 qPrintable(name));
                    exitCode = 1;
                }
                control.stop();
                loop.quit();
            }
        });
        control.start(10);
        loop.exec();
        feederThread.quit();
        feederThread.wait();

        record.poll();
        const QVector<Record::Arrival> arrivals = record.arrivals().mid(0, measuredArrivals);
        line = parser.value(QStringLiteral("label")) + QStringLiteral(": ")
            + evaluate(name, arrivals, count, record.requests() - measuredRequests);
        std::fprintf(stderr, "%s: panels opened %d, at most %d open at once\n", qPrintable(name),
                     panels.opened(), panels.deepest());
        QStringList sinceStart;
        for (const Record::Arrival &arrival : record.arrivals().mid(0, 12))
            sinceStart << QStringLiteral("%1@%2")
                              .arg(arrival.seq)
                              .arg((arrival.timeUs - startUs) / 1000.0, 0, 'f', 1);
        std::fprintf(stderr, "%s: first arrivals, ms after the first sending: %s\n",
                     qPrintable(name), qPrintable(sinceStart.join(QLatin1Char(' '))));
        QStringList opens;
        for (const Clock::time_point &open : panels.opens().mid(0, 12))
            opens << QString::number(
                std::chrono::duration_cast<std::chrono::milliseconds>(open - start).count());
        std::fprintf(stderr, "%s: first panels seen, ms after the first sending: %s\n",
                     qPrintable(name), qPrintable(opens.join(QLatin1Char(' '))));
    }
    std::fprintf(stderr, "%s\n", qPrintable(line));
    QFile result(parser.value(QStringLiteral("result")));
    if (result.open(QIODevice::Append))
        result.write(line.toUtf8() + '\n');
    return exitCode;
}

#include "bench_panels.moc"
