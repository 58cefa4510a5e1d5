// The local time of day as QTime::currentTime() gives it, for every log line. With TZ unset the
// C library reads the zone file again at each call, which made the time stamp a large part of a
// relayed document's cost; the zone's offset from UTC is kept here instead, and asked for again
// at every quarter of an hour (UTC), whenever TZ changes, and at least once a second, so that a
// new system zone shows within a second.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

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
    // The zone's offset from UTC and what it holds for. Plain data, so that a thread's own copy
    // needs no destructor and stays usable while the thread ends.
    struct Offset
    {
        qint64 slot = -1; // the quarter of an hour (UTC) it was found in
        qint64 foundAtMsecs = 0; // when it was found
        int secondsEast = 0; // within [0, 86400)
        bool zoneNamed = false; // TZ was set, to zoneName
        char zoneName[64] = {};
    };

    static int msecsOfDay(Offset &offset, qint64 utcMsecs);

    Source source;
    Offset offset;
};
