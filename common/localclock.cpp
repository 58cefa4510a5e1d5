#include "localclock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Every zone's offset changes only at a quarter of an hour, UTC.
constexpr qint64 slotSeconds = 15 * 60;
// The system's zone can change without TZ changing (a new /etc/localtime): look again this often.
constexpr qint64 recheckMsecs = 1000;
constexpr qint64 secondsPerDay = 24 * 60 * 60;

qint64 floorDiv(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

qint64 floorMod(qint64 value, qint64 divisor)
{
    return value - floorDiv(value, divisor) * divisor;
}

} // namespace

LocalClock::LocalClock() : LocalClock(&LocalClock::systemMsecsSinceEpoch) { }

LocalClock::LocalClock(Source clockSource) : source(std::move(clockSource)) { }

int LocalClock::msecsOfDay()
{
    return msecsOfDay(offset, source());
}

int LocalClock::currentMsecsOfDay()
{
    thread_local Offset threadOffset;
    return msecsOfDay(threadOffset, systemMsecsSinceEpoch());
}

QString LocalClock::currentText()
{
    return text(currentMsecsOfDay());
}

void LocalClock::format(int msecsOfDay, char (&text)[textLength + 1])
{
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

int LocalClock::msecsOfDay(Offset &offset, qint64 utcMsecs)
{
    const qint64 seconds = floorDiv(utcMsecs, 1000);
    const qint64 slot = floorDiv(seconds, slotSeconds);
    const qint64 utcSecondOfDay = floorMod(seconds, secondsPerDay);
    const char *zone = std::getenv("TZ");
    bool sameZone = !offset.zoneNamed;
    if (zone)
        sameZone = offset.zoneNamed && std::strlen(zone) < sizeof offset.zoneName
            && std::strcmp(zone, offset.zoneName) == 0;
    const qint64 sinceFound = utcMsecs - offset.foundAtMsecs;

    if (slot != offset.slot || sinceFound < 0 || sinceFound >= recheckMsecs || !sameZone) {
        // As QDateTime asks for it; a zone name too long to keep is looked up at every call.
        tzset();
        const std::time_t time = std::time_t(seconds);
        std::tm local;
        if (localtime_r(&time, &local)) {
            const qint64 localSecondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
            offset.secondsEast = int(floorMod(localSecondOfDay - utcSecondOfDay, secondsPerDay));
        } else {
            offset.secondsEast = 0;
        }
        offset.slot = slot;
        offset.foundAtMsecs = utcMsecs;
        offset.zoneNamed = zone != nullptr;
        if (zone) {
            std::strncpy(offset.zoneName, zone, sizeof offset.zoneName - 1);
            offset.zoneName[sizeof offset.zoneName - 1] = '\0';
        }
    }

    const qint64 localSecondOfDay = (utcSecondOfDay + offset.secondsEast) % secondsPerDay;
    return int(localSecondOfDay * 1000 + (utcMsecs - seconds * 1000));
}
