#pragma once
#include <cstdint>

// Days since 1899-12-30 00:00 local time; the fraction is the time of day.
using TDateTime = double;

// The one source of time for the whole program. Tests freeze and step it so that
// speeds, time-outs, retries and the schedule are tested without sleeping.
TDateTime Now();
// Monotonic milliseconds, wrapping at 2^32 like the system tick count it stands for.
uint32_t GetTickCount();

// A frozen clock holds an instant; Now() gives its local time as TZ says at each call,
// so stepping it across a daylight-saving change moves the local time as the wall
// clock would. Call tzset() after changing TZ.
namespace TestClock {
// Freezes Now() at the instant whose local time is now, and GetTickCount() at ticks,
// until Release().
void Set(TDateTime now, uint32_t ticks = 1000);
// The same at an instant given in milliseconds since 1970-01-01 00:00 UTC.
void SetUtc(int64_t msSinceEpoch, uint32_t ticks = 1000);
// Steps a frozen clock; the instant and GetTickCount() move by ms.
void Advance(uint32_t ms);
void Release();
bool Frozen();
}
