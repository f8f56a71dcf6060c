#include "platform/base/Clock.h"

#include "platform/base/DateTime.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace {
std::mutex frozenLock;
bool frozen = false;
int64_t frozenInstant = 0; // milliseconds since 1970-01-01 00:00 UTC
uint32_t frozenTicks = 0;

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The local date and time of an instant, as the TZ rules in force say.
TDateTime LocalTimeOf(int64_t instantMs)
{
    const std::time_t seconds = std::time_t(FloorDiv(instantMs, 1000));
    std::tm local{};
    localtime_r(&seconds, &local);
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, int(instantMs - int64_t(seconds) * 1000)});
}

// The instant a local date and time names (in an hour a daylight-saving change
// repeats, one of the two; a skipped time counts as the offset before the change).
int64_t InstantOf(TDateTime localTime)
{
    const DateTimeParts parts = DecodeDateTime(localTime);
    std::tm local{};
    local.tm_year = parts.year - 1900;
    local.tm_mon = parts.month - 1;
    local.tm_mday = parts.day;
    local.tm_hour = parts.hour;
    local.tm_min = parts.minute;
    local.tm_sec = parts.second;
    local.tm_isdst = -1;
    std::tm utc = local;
    std::time_t seconds = mktime(&local);
    if (seconds == std::time_t(-1))
        seconds = timegm(&utc); // outside what the zone rules cover: read it as UTC
    return int64_t(seconds) * 1000 + parts.millisecond;
}
}

TDateTime Now()
{
    {
        std::lock_guard guard(frozenLock);
        if (frozen)
            return LocalTimeOf(frozenInstant);
    }
    using namespace std::chrono;
    return LocalTimeOf(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount()
{
    {
        std::lock_guard guard(frozenLock);
        if (frozen)
            return frozenTicks;
    }
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace TestClock {
void Set(TDateTime now, uint32_t ticks)
{
    const int64_t instant = InstantOf(now);
    SetUtc(instant, ticks);
}

void SetUtc(int64_t msSinceEpoch, uint32_t ticks)
{
    std::lock_guard guard(frozenLock);
    frozen = true;
    frozenInstant = msSinceEpoch;
    frozenTicks = ticks;
}

void Advance(uint32_t ms)
{
    std::lock_guard guard(frozenLock);
    frozenInstant += ms;
    frozenTicks += ms;
}

void Release()
{
    std::lock_guard guard(frozenLock);
    frozen = false;
}

bool Frozen()
{
    std::lock_guard guard(frozenLock);
    return frozen;
}
}
