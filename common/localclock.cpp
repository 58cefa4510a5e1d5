/*
 * Turns a UTC millisecond count into milliseconds since local midnight and into hh:mm:ss.zzz text.
 * The member clock and the per-thread static one each hand their own ZoneRead and a time to the
 * private msecsOfDay, which calls tzset only when needed before converting with localtime_r.
 */
#include "localclock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

LocalClock::LocalClock() : LocalClock(&LocalClock::systemMsecsSinceEpoch) { }

LocalClock::LocalClock(Source clockSource) : source(std::move(clockSource)) { }

int LocalClock::msecsOfDay()
{
    return msecsOfDay(zoneRead, source());
}

int LocalClock::currentMsecsOfDay()
{
    // thread_local gives every thread its own record, so no thread writes another's and no lock is
    // needed.
    thread_local ZoneRead threadZoneRead;
    return msecsOfDay(threadZoneRead, systemMsecsSinceEpoch());
}

QString LocalClock::currentText()
{
    return text(currentMsecsOfDay());
}

void LocalClock::format(int msecsOfDay, char (&text)[textLength + 1])
{
    // For 45296789 ms the fields are 12, 34 and 56 and the remainder is 789, giving 12:34:56.789;
    // two digits per field hold only below 100 hours.
    const int fields[] = { msecsOfDay / 3600000, msecsOfDay / 60000 % 60, msecsOfDay / 1000 % 60 };
    for (int i = 0; i < 3; ++i) {
        text[3 * i] = char('0' + fields[i] / 10);
        text[3 * i + 1] = char('0' + fields[i] % 10);
        text[3 * i + 2] = i < 2 ? ':' : '.';
    }
    const int msec = msecsOfDay % 1000;
    text[9] = char('0' + msec / 100);
    text[10] = char('0' + msec / 10 % 10);
    text[11] = char('0' + msec % 10);
    text[12] = '\0';
}

QString LocalClock::text(int msecsOfDay)
{
    char buffer[textLength + 1];
    format(msecsOfDay, buffer);
    return QString::fromLatin1(buffer, textLength);
}

qint64 LocalClock::systemMsecsSinceEpoch()
{
    // The clock QDateTime reads, cut to the millisecond as it does.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int LocalClock::msecsOfDay(ZoneRead &last, qint64 utcMsecs)
{
    // Rounded down, before 1970 too.
    const qint64 second = utcMsecs / 1000 - (utcMsecs % 1000 < 0 ? 1 : 0);
    const char *zone = std::getenv("TZ");
    // A name too long to keep never matches, and is read again at every call.
    const bool sameZone
        = zone ? last.zoneNamed && std::strcmp(zone, last.zoneName) == 0 : !last.zoneNamed;
    // The first call always reads the zone, since the stored second starts at the smallest qint64.
    if (second != last.second || !sameZone) {
        tzset();
        last.second = second;
        last.zoneNamed = zone != nullptr;
        if (zone) {
            // The terminator is set by hand because strncpy leaves none when the name fills all 63
            // bytes.
            std::strncpy(last.zoneName, zone, sizeof last.zoneName - 1);
            last.zoneName[sizeof last.zoneName - 1] = '\0';
        }
    }

    const std::time_t time = std::time_t(second);
    std::tm local = {};
    localtime_r(&time, &local);
    // For -1500 ms the second is -2, and the part added here is -1500 + 2000 = 500, so it stays
    // within 0 to 999.
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000
        + int(utcMsecs - second * 1000);
}
