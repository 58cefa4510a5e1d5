// The local time of day as QTime::currentTime() gives it, for every log line. Each call converts
// with localtime_r, which uses the zone as last read; reading it (tzset) is what costs, since
// with TZ unset the C library reads the zone file again every time. It is read only when TZ
// differs from the value seen last and when the second changes, so that a new system zone shows
// within a second.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <limits>

class LocalClock
{
public:
    // Milliseconds since the epoch, UTC.
    using Source = std::function<qint64()>;

    // On the system's clock.
    LocalClock();
    // On a clock of the caller's, for tests.
    explicit LocalClock(Source source);

    // Milliseconds since local midnight.
    int msecsOfDay();

    // The calling thread's clock on the system's time, safe in any thread without a lock.
    static int currentMsecsOfDay();
    // "hh:mm:ss.zzz" of the calling thread's clock.
    static QString currentText();

    static constexpr int textLength = 12;
    // "hh:mm:ss.zzz" and a terminating zero.
    static void format(int msecsOfDay, char (&text)[textLength + 1]);
    static QString text(int msecsOfDay);

    static qint64 systemMsecsSinceEpoch();

private:
    // When the zone was last read, and TZ then. Plain data, so that a thread's own copy needs no
    // destructor and stays usable while the thread ends.
    struct ZoneRead
    {
        qint64 second = std::numeric_limits<qint64>::min(); // UTC, since the epoch
        bool zoneNamed = false; // TZ was set, to zoneName
        char zoneName[64] = {};
    };

    static int msecsOfDay(ZoneRead &last, qint64 utcMsecs);

    Source source;
    ZoneRead zoneRead;
};
