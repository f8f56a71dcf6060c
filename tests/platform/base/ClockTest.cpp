/*
 * Checks the clock functions against a frozen test clock and the system clock. A frozen clock
 * holds a local date and a 32-bit tick count, and Advance moves both together. A frozen instant is
 * turned into local time through TZ each time Now is read.
 */
#include "platform/base/Clock.h"
#include "platform/base/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(Clock, FrozenClockStepsBothTimes)
{
    TestClock::Set(EncodeDate(2026, 12, 10), 0xFFFFFF00u);
    EXPECT_EQ(Now(), EncodeDate(2026, 12, 10));
    // 0xFFFFFF00 + 0x200 is 0x1_0000_0100, which truncates to 0x100; Now moves 512 ms, at one
    // 86400000th of a day per millisecond.
    TestClock::Advance(0x200);
    EXPECT_EQ(GetTickCount(), 0x100u) << "tick count wraps at 2^32";
    EXPECT_NEAR(Now(), EncodeDate(2026, 12, 10) + 0x200 / 86400000.0, 1e-12);
    TestClock::Release();
    EXPECT_FALSE(TestClock::Frozen());
}

TEST(Clock, SystemClockIsLocalTimeToday)
{
    const TDateTime now = Now();
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    const uint32_t a = GetTickCount();
    const uint32_t b = GetTickCount();
    // The subtraction in uint32_t keeps the gap small even if the count wraps between the two
    // reads.
    EXPECT_LE(uint32_t(b - a), 1000u);
}

// The frozen clock holds an instant, so the local time it gives follows TZ across
// daylight-saving changes as the wall clock does.
TEST(Clock, FrozenInstantFollowsTheTimeZone)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const int64_t springUtc = 1774745940000; // 2026-03-29 00:59:00 UTC, 01:59 CET
    TestClock::SetUtc(springUtc);
    EXPECT_EQ(Now(), EncodeDateTime({2026, 3, 29, 1, 59}));
    TestClock::Advance(60'000);
    EXPECT_EQ(Now(), EncodeDateTime({2026, 3, 29, 3, 0})) << "02:00 to 03:00 is skipped";

    TestClock::Set(EncodeDateTime({2026, 10, 25, 1, 59, 30, 250}));
    EXPECT_EQ(Now(), EncodeDateTime({2026, 10, 25, 1, 59, 30, 250})) << "a local time set comes back";
    // Two hours from 01:59:30 summer time pass the repeated hour once and land at 02:59:30 winter
    // time.
    TestClock::Advance(3'600'000);
    TestClock::Advance(3'600'000);
    EXPECT_EQ(Now(), EncodeDateTime({2026, 10, 25, 2, 59, 30, 250})) << "02:00 to 03:00 comes twice";

    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Now(), EncodeDateTime({2026, 10, 25, 1, 59, 30, 250})) << "the same instant in another zone";
    unsetenv("TZ");
    tzset();
    TestClock::Release();
}
