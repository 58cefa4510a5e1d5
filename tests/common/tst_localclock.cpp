/*
 * Checks LocalClock, which turns milliseconds since the epoch from a supplied source into a local
 * time of day, using QDateTime and QTime as the reference. acrossChange walks a clock forward and
 * then backward over instants where a zone's offset or the date changes. zoneSettingChange changes
 * TZ between two readings of one clock. followsSystemClock brackets the static currentMsecsOfDay
 * between two QTime readings, also from another thread. init saves TZ and cleanup restores it, so
 * each case leaves the environment as it found it.
 */
#include "localclock.h"

#include <QThread>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// The trailing Z in every argument makes the parsed instant UTC, so the result does not depend on
// TZ.
qint64 utc(const char *isoTime)
{
    return QDateTime::fromString(QString::fromLatin1(isoTime), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

// What QTime::currentTime() would have said at that instant.
QString qtText(qint64 utcMsecs)
{
    // Converting with Qt::LocalTime goes through the process's local zone, so the result follows
    // whatever setZone applied.
    return QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::LocalTime)
        .time()
        .toString(QStringLiteral("hh:mm:ss.zzz"));
}

// A null array unsets TZ so that the system's zone applies. An empty one sets TZ to "", which the
// rows expect to behave as UTC. tzset makes the C library take up the new value.
void setZone(const QByteArray &zone)
{
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

// 15 minutes in milliseconds, 900 000; the steps around each instant are spaced by it.
const qint64 quarter = 15 * 60 * 1000;

} // namespace

class tst_LocalClock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acrossChange_data();
    void acrossChange();
    void zoneSettingChange();
    void followsSystemClock_data();
    void followsSystemClock();

private:
    QByteArray savedZone;
    // Records whether TZ was set at all, so cleanup can unset it instead of leaving it set to an
    // empty value.
    bool hadZone = false;
};

void tst_LocalClock::init()
{
    hadZone = qEnvironmentVariableIsSet("TZ");
    savedZone = qgetenv("TZ");
}

void tst_LocalClock::cleanup()
{
    setZone(hadZone ? savedZone : QByteArray());
}

void tst_LocalClock::acrossChange_data()
{
    QTest::addColumn<QByteArray>("zone");
    // An instant where the local time jumps (or the day changes), and the local times just
    // before it and at it.
    QTest::addColumn<qint64>("instant");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("at");

    // 01:00 UTC is 02:00 at +1, where clocks jump to 03:00 at +2; the millisecond before still
    // reads 01:59:59.999.
    QTest::newRow("Paris, summer time begins")
        << QByteArray("Europe/Paris") << utc("2026-03-29T01:00:00Z") << "01:59:59.999"
        << "03:00:00.000";
    // 01:00 UTC is 03:00 at +2, which becomes 02:00 at +1, so local time goes back an hour.
    QTest::newRow("Paris, summer time ends")
        << QByteArray("Europe/Paris") << utc("2026-10-25T01:00:00Z") << "02:59:59.999"
        << "02:00:00.000";
    QTest::newRow("St John's, half-hour zone, summer time begins")
        << QByteArray("America/St_Johns") << utc("2026-03-08T05:30:00Z") << "01:59:59.999"
        << "03:00:00.000";
    QTest::newRow("St John's, summer time ends")
        << QByteArray("America/St_Johns") << utc("2026-11-01T04:30:00Z") << "01:59:59.999"
        << "01:00:00.000";
    // Changes off the quarter hour: at 00:01 local before 2007 or 2011, at 16:01 UTC, at a
    // minute that TZ itself names.
    QTest::newRow("St John's 2006, summer time begins at 00:01")
        << QByteArray("America/St_Johns") << utc("2006-04-02T03:31:00Z") << "00:00:59.999"
        << "01:01:00.000";
    // The change at 00:01 takes the clock back to 23:01, so the date changes backwards as well.
    QTest::newRow("St John's 2006, summer time ends at 00:01, the day before again")
        << QByteArray("America/St_Johns") << utc("2006-10-29T02:31:00Z") << "00:00:59.999"
        << "23:01:00.000";
    QTest::newRow("Moncton 2005, summer time begins at 00:01")
        << QByteArray("America/Moncton") << utc("2005-04-03T04:01:00Z") << "00:00:59.999"
        << "01:01:00.000";
    QTest::newRow("Goose Bay 2010, summer time ends at 00:01")
        << QByteArray("America/Goose_Bay") << utc("2010-11-07T03:01:00Z") << "00:00:59.999"
        << "23:01:00.000";
    QTest::newRow("Casey 2020, three hours on at 16:01 UTC")
        << QByteArray("Antarctica/Casey") << utc("2020-10-03T16:01:00Z") << "00:00:59.999"
        << "03:01:00.000";
    // A POSIX TZ rule: five hours behind UTC, with summer time from the second Sunday of March to
    // the first Sunday of November, switching at 2:07 local. Example: 07:07 UTC is 02:07 at -5 and
    // becomes 03:07.
    const QByteArray minuteRule("EST5EDT,M3.2.0/2:07,M11.1.0/2:07");
    QTest::newRow("rule in TZ, summer time begins at 02:07")
        << minuteRule << utc("2026-03-08T07:07:00Z") << "02:06:59.999"
        << "03:07:00.000";
    QTest::newRow("rule in TZ, summer time ends at 02:07")
        << minuteRule << utc("2026-11-01T06:07:00Z") << "02:06:59.999"
        << "01:07:00.000";
    QTest::newRow("Lord Howe, half-hour shift ends")
        << QByteArray("Australia/Lord_Howe") << utc("2026-04-04T15:00:00Z") << "01:59:59.999"
        << "01:30:00.000";
    QTest::newRow("Lord Howe, half-hour shift begins")
        << QByteArray("Australia/Lord_Howe") << utc("2026-10-03T15:30:00Z") << "01:59:59.999"
        << "02:30:00.000";
    // 14:00 UTC is 03:45 at +13:45, and becomes 02:45 at +12:45.
    QTest::newRow("Chatham, quarter-hour zone, summer time ends")
        << QByteArray("Pacific/Chatham") << utc("2026-04-04T14:00:00Z") << "03:44:59.999"
        << "02:45:00.000";
    // At +5:45, 18:15 UTC is exactly midnight of the next day.
    QTest::newRow("Kathmandu, midnight at a quarter past UTC")
        << QByteArray("Asia/Kathmandu") << utc("2026-12-16T18:15:00Z") << "23:59:59.999"
        << "00:00:00.000";
    QTest::newRow("UTC, midnight")
        << QByteArray("UTC") << utc("2026-12-31T00:00:00Z") << "23:59:59.999"
        << "00:00:00.000";
    QTest::newRow("TZ empty is UTC")
        << QByteArray("") << utc("2026-12-31T00:00:00Z") << "23:59:59.999"
        << "00:00:00.000";
    QTest::newRow("rule in TZ itself")
        << QByteArray("NST3:30NDT,M3.2.0,M11.1.0") << utc("2026-03-08T05:30:00Z") << "01:59:59.999"
        << "03:00:00.000";
    // The system's zone, whatever it is here: only compared with QTime.
    QTest::newRow("TZ unset") << QByteArray() << utc("2026-03-29T01:00:00Z") << QString()
                              << QString();
}

void tst_LocalClock::acrossChange()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, instant);
    QFETCH(QString, before);
    QFETCH(QString, at);
    setZone(zone);

    // An empty `before` marks the row with TZ unset, whose local times are not known in advance;
    // it only gets the clock-versus-QTime comparison below.
    if (!before.isEmpty()) {
        // The zone was applied at all: QTime is the reference below.
        QCOMPARE(qtText(instant - 1), before);
        QCOMPARE(qtText(instant), at);
    }

    // One clock walks forward over the instant, keeping what it found in between; another walks
    // back, as after the system clock was set back.
    const QList<qint64> forward = { instant - quarter, instant - 1001,
                                    instant - 1,       instant,
                                    instant + 1,       instant + quarter - 1,
                                    instant + quarter, instant + 24 * 60 * quarter / 15 };
    // Reversing `forward` makes the backward walk start one day after the instant (24 * 60 * 900
    // 000 / 15 = 86 400 000 ms on) and end a quarter hour before it.
    QList<qint64> backward;
    for (qint64 step : forward)
        backward.prepend(step);
    // Each direction gets a new clock, so nothing the forward clock kept carries into the backward
    // walk.
    for (const QList<qint64> &steps : { forward, backward }) {
        qint64 now = 0;
        // The clock reads `now` through the lambda, so setting `now` before each reading fixes the
        // instant that it sees.
        LocalClock clock([&now] { return now; });
        for (qint64 step : steps) {
            now = step;
            QCOMPARE(LocalClock::text(clock.msecsOfDay()), qtText(step));
        }
    }
}

void tst_LocalClock::zoneSettingChange()
{
    const qint64 instant = utc("2026-07-14T10:00:00.250Z");
    qint64 now = instant;
    LocalClock clock([&now] { return now; });
    setZone("Europe/Paris");
    // 10:00:00.250 UTC in July, at +2 in Paris, reads 12:00:00.250.
    QCOMPARE(LocalClock::text(clock.msecsOfDay()), QStringLiteral("12:00:00.250"));
    // Within the same second, at once, though whoever set TZ did not call tzset.
    qputenv("TZ", "Asia/Kathmandu");
    now += 1;
    // 10:00:00.251 UTC plus 5:45 gives 15:45:00.251, which proves the clock followed the new TZ
    // without a tzset call.
    QCOMPARE(LocalClock::text(clock.msecsOfDay()), QStringLiteral("15:45:00.251"));
    qunsetenv("TZ");
    // Read before QDateTime, which calls tzset.
    const QString unsetText = LocalClock::text(clock.msecsOfDay());
    QCOMPARE(unsetText, qtText(now));
}

void tst_LocalClock::followsSystemClock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("otherThread");

    QTest::newRow("TZ unset") << QByteArray() << false;
    QTest::newRow("TZ unset, another thread") << QByteArray() << true;
    QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << false;
    QTest::newRow("St John's, another thread") << QByteArray("America/St_Johns") << true;
}

void tst_LocalClock::followsSystemClock()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, otherThread);
    setZone(zone);

    // Each reading lies between two readings of QTime around it.
    for (int round = 0; round < 3; ++round) {
        const QTime before = QTime::currentTime();
        int msecs = -1;
        if (otherThread) {
            // The thread writes `msecs` by reference; waiting for it to finish, for at most 10 s,
            // keeps that write ahead of the read below.
            std::unique_ptr<QThread> thread(
                QThread::create([&msecs] { msecs = LocalClock::currentMsecsOfDay(); }));
            thread->start();
            QVERIFY(thread->wait(10000));
        } else {
            msecs = LocalClock::currentMsecsOfDay();
        }
        const QTime after = QTime::currentTime();
        // When midnight falls between the two QTime readings, `after` is smaller than `before` and
        // no reading can lie between them, so that round is skipped.
        if (after < before)
            continue; // across midnight
        const QString text = LocalClock::text(msecs);
        QVERIFY2(msecs >= before.msecsSinceStartOfDay() && msecs <= after.msecsSinceStartOfDay(),
                 qPrintable(before.toString(QStringLiteral("hh:mm:ss.zzz")) + ' ' + text + ' '
                            + after.toString(QStringLiteral("hh:mm:ss.zzz"))));
        // 12 characters is the length of the hh:mm:ss.zzz form that text() produces elsewhere, as
        // in 12:00:00.250.
        QCOMPARE(LocalClock::currentText().size(), 12);
    }
}

QTEST_GUILESS_MAIN(tst_LocalClock)
#include "tst_localclock.moc"
