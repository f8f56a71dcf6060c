/*
 * Tests TScheduler on a stepped test clock. Each test sets the local time, then calls OnTimer once
 * per CheckIntervalMs, and the fixture records every OnTime and OnTimeOut as an "on" or "off"
 * string with the local day, month and time. The cases cover weekday numbering from Sunday and its
 * mapping from Monday-based settings, which instants fall inside a window, windows across
 * midnight, the date range, switching the scheduler off and on, an unset event, daylight-saving
 * days under a set TZ, and loading from settings. TearDown clears TZ so the zone set by one test
 * does not reach later ones.
 */
#include "platform/base/DateTime.h"
#include "records/Settings.h"
#include "services/Scheduler.h"
#include "tests/support/TempHome.h"

#include <QStringList>
#include <cstdlib>
#include <ctime>

namespace {
// The minute defaults to 0, so At(2026, 12, 14, 22) is 22:00 on 14 December.
TDateTime At(int year, int month, int day, int hour, int minute = 0)
{
    return EncodeDateTime({year, month, day, hour, minute});
}

// Formats local time as "dd.mm hh:mm", leaving out the year and seconds: 22:00 on 14 December 2026
// becomes "14.12 22:00".
QString Text(TDateTime value)
{
    const DateTimeParts p = DecodeDateTime(value);
    return QString::asprintf("%02d.%02d %02d:%02d", p.day, p.month, p.hour, p.minute);
}

// A scheduler on the stepped clock that records its events with the local time.
class SchedulerTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        scheduler.StartDate = EncodeDate(2026, 1, 1);
        scheduler.EndDate = EncodeDate(2999, 12, 31);
        scheduler.OnTime = [this](TScheduler&) { events.append("on " + Text(Now())); };
        scheduler.OnTimeOut = [this](TScheduler&) { events.append("off " + Text(Now())); };
    }
    void TearDown() override
    {
        // tzset must follow unsetenv; otherwise the C library keeps using the Berlin rules it has
        // already loaded.
        unsetenv("TZ");
        tzset();
        TempHomeTest::TearDown();
    }
    void Window(int startHour, int startMinute, int endHour, int endMinute)
    {
        scheduler.StartTime = EncodeTime(startHour, startMinute, 0);
        scheduler.EndTime = EncodeTime(endHour, endMinute, 0);
    }
    // Clearing every day first leaves exactly one schedule day set, counted from 1 for Sunday.
    void OnlyOn(int scheduleDay)
    {
        scheduler.Days.fill(false);
        scheduler.Days[scheduleDay] = true;
    }
    // Runs the minute check from the clock's time for the given minutes, the first
    // check one minute on.
    void RunMinutes(int minutes)
    {
        for (int i = 0; i < minutes; ++i) {
            TestClock::Advance(TScheduler::CheckIntervalMs);
            scheduler.OnTimer();
        }
    }

    TScheduler scheduler;
    QStringList events;
};
}

TEST_F(SchedulerTest, WeekdaysCountFromSundayInTheSchedule)
{
    // 13 December 2026 is a Sunday.
    for (int offset = 0; offset < 7; ++offset)
        EXPECT_EQ(TScheduler::ScheduleDayOf(EncodeDate(2026, 12, 13) + offset), offset + 1) << offset;

    for (int settingDay = 1; settingDay <= 7; ++settingDay) { // the settings count from Monday
        for (int day = 1; day <= 7; ++day)
            Write(Setting::ScheduledWeekly(day), day == settingDay);
        LoadSchedulerSettingsFromRegistry(scheduler);
        // Settings count from Monday and the schedule from Sunday: Monday (1) maps to 1 % 7 + 1 =
        // 2, Saturday (6) to 7, and Sunday (7) to 7 % 7 + 1 = 1.
        const int scheduleDay = settingDay % 7 + 1;
        for (int day = 1; day <= 7; ++day)
            EXPECT_EQ(scheduler.Days[day], day == scheduleDay) << "setting day " << settingDay << ", day " << day;
    }
}

TEST_F(SchedulerTest, InsideTheWindow)
{
    const struct {
        int startHour, endHour;
        int onlyDay; // 0: every day
        TDateTime now;
        bool inside;
    } cases[] = {
        {9, 17, 0, At(2026, 12, 14, 9, 0), true}, // both ends count
        {9, 17, 0, At(2026, 12, 14, 17, 0), true},
        {9, 17, 0, At(2026, 12, 14, 17, 1), false},
        {9, 17, 0, At(2026, 12, 14, 8, 59), false},
        {9, 17, 2, At(2026, 12, 14, 12, 0), true}, // Monday is day 2
        {9, 17, 2, At(2026, 12, 15, 12, 0), false},
        // 22:00 to 06:00 with only Monday set: Monday night into Tuesday morning.
        {22, 6, 2, At(2026, 12, 14, 22, 0), true},
        {22, 6, 2, At(2026, 12, 15, 3, 0), true},
        {22, 6, 2, At(2026, 12, 15, 6, 0), true},
        {22, 6, 2, At(2026, 12, 15, 6, 1), false},
        {22, 6, 2, At(2026, 12, 15, 22, 0), false},
        {22, 6, 2, At(2026, 12, 14, 3, 0), false}, // Monday morning belongs to Sunday
        {22, 6, 1, At(2026, 12, 14, 3, 0), true},
        {22, 6, 7, At(2026, 12, 13, 3, 0), true}, // the day before Sunday is Saturday
        {0, 0, 0, At(2026, 12, 14, 0, 1), false}, // equal ends: a single instant
    };
    // The days are reset on every case, because OnlyOn from an earlier case would leave the other
    // days cleared.
    for (const auto& c : cases) {
        Window(c.startHour, 0, c.endHour, 0);
        if (c.onlyDay)
            OnlyOn(c.onlyDay);
        else
            scheduler.Days.fill(true);
        EXPECT_EQ(scheduler.Inside(c.now), c.inside) << c.startHour << "-" << c.endHour << " day " << c.onlyDay
                                                     << " at " << Text(c.now).toStdString();
    }
}

TEST_F(SchedulerTest, AWindowAcrossMidnightRaisesEachEventOnce)
{
    // From 21:00 Monday, 26 hours of checks run until 23:00 Tuesday. OnTime comes at the 22:00
    // check. Because 06:00 still counts as inside, OnTimeOut first comes at 06:01.
    Window(22, 0, 6, 0);
    OnlyOn(2);
    TestClock::Set(At(2026, 12, 14, 21, 0));
    RunMinutes(26 * 60);
    EXPECT_EQ(events, QStringList({"on 14.12 22:00", "off 15.12 06:01"}));
}

TEST_F(SchedulerTest, RangeOfDates)
{
    Window(22, 0, 6, 0);
    OnlyOn(2);
    // The range ends on Monday: the window begins, but its end on Tuesday lies after
    // the range, so no OnTimeOut comes and the window stays started.
    scheduler.EndDate = At(2026, 12, 14, 23, 0);
    TestClock::Set(At(2026, 12, 14, 21, 0));
    // Twelve hours from 21:00 reach 09:00 Tuesday, well past the window's 06:00 end.
    RunMinutes(12 * 60);
    EXPECT_EQ(events, QStringList({"on 14.12 22:00"}));
    EXPECT_TRUE(scheduler.Started);

    // A start date later today counts the whole day in.
    TScheduler later;
    // The start date is 23:30 on the 14th while the clock reads 10:00 that day; the 09:00–17:00
    // check still raises OnTime once.
    later.StartDate = At(2026, 12, 14, 23, 30);
    later.EndDate = EncodeDate(2999, 12, 31);
    later.StartTime = EncodeTime(9, 0, 0);
    later.EndTime = EncodeTime(17, 0, 0);
    int raised = 0;
    later.OnTime = [&](TScheduler&) { ++raised; };
    TestClock::Set(At(2026, 12, 14, 10, 0));
    later.OnTimer();
    EXPECT_EQ(raised, 1);
}

TEST_F(SchedulerTest, SwitchingOffInsideAWindowChangesNothing)
{
    Window(9, 0, 17, 0);
    TestClock::Set(At(2026, 12, 14, 10, 0));
    scheduler.EnableScheduler();
    EXPECT_EQ(events, QStringList({"on 14.12 10:00"})) << "enabling checks at once";

    scheduler.DisableScheduler();
    // Disabling leaves Started set, so switching on again within the same window raises no second
    // OnTime.
    EXPECT_TRUE(scheduler.Started);
    RunMinutes(60);
    scheduler.EnableScheduler();
    EXPECT_EQ(events.size(), 1) << "no second OnTime in the same window";

    scheduler.DisableScheduler();
    // The clock stands at 11:00 after the first hour; eight more hours bring it to 19:00, so the
    // off event that enabling then raises carries 19:00.
    RunMinutes(8 * 60); // the window ends while off: nothing
    EXPECT_EQ(events.size(), 1);
    scheduler.EnableScheduler();
    EXPECT_EQ(events.last(), "off 14.12 19:00") << "the end is seen at the next check after switching on";
}

TEST_F(SchedulerTest, AnUnsetEventKeepsTheStateAsItIs)
{
    Window(9, 0, 17, 0);
    // With no OnTime handler the 10:00 check inside the window leaves Started false.
    scheduler.OnTime = nullptr;
    TestClock::Set(At(2026, 12, 14, 10, 0));
    scheduler.OnTimer();
    EXPECT_FALSE(scheduler.Started);
}

TEST_F(SchedulerTest, DaylightSavingDays)
{
    // Setting TZ and calling tzset makes every local-time conversion follow Berlin rules,
    // including Now() inside the event handlers.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // With the start in the skipped hour, the window opens at the first local time that exists,
    // 03:00. A window wholly inside the skipped hour never opens. In the repeated hour each event
    // comes only once.
    const struct {
        const char* name;
        int64_t fromUtc; // 00:00 UTC of the day
        int startHour, startMinute, endHour, endMinute;
        QStringList events;
    } cases[] = {
        // 29 March 2026: 02:00 CET becomes 03:00 CEST.
        {"skipped hour", 1774742400000, 2, 15, 2, 45, {}},
        {"into the skipped hour", 1774742400000, 2, 30, 4, 0, {"on 29.03 03:00", "off 29.03 04:01"}},
        // 25 October 2026: 03:00 CEST becomes 02:00 CET, so 02:00 to 03:00 comes twice.
        {"repeated hour", 1792886400000, 2, 15, 2, 45, {"on 25.10 02:15", "off 25.10 02:46"}},
        {"across the change", 1792886400000, 2, 30, 3, 30, {"on 25.10 02:30", "off 25.10 03:31"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScheduler scheduler;
        scheduler.StartDate = EncodeDate(2026, 1, 1);
        scheduler.EndDate = EncodeDate(2999, 12, 31);
        scheduler.StartTime = EncodeTime(c.startHour, c.startMinute, 0);
        scheduler.EndTime = EncodeTime(c.endHour, c.endMinute, 0);
        QStringList seen;
        scheduler.OnTime = [&](TScheduler&) { seen.append("on " + Text(Now())); };
        scheduler.OnTimeOut = [&](TScheduler&) { seen.append("off " + Text(Now())); };
        TestClock::SetUtc(c.fromUtc);
        // Six hours of one-minute checks from midnight UTC cover the local hours around each
        // change.
        for (int minute = 0; minute < 6 * 60; ++minute) {
            TestClock::Advance(TScheduler::CheckIntervalMs);
            scheduler.OnTimer();
        }
        EXPECT_EQ(seen, c.events);
    }
}

TEST_F(SchedulerTest, SettingsFillTheSchedulerAndSwitchIt)
{
    // With no settings written, the start date falls back to the clock's current time, 10:00 on 14
    // December.
    TestClock::Set(At(2026, 12, 14, 10, 0));
    LoadSchedulerSettingsFromRegistry(scheduler);
    EXPECT_TRUE(scheduler.Disabled) << "UseSchedule is off by default";
    EXPECT_EQ(scheduler.EndDate, EncodeDate(2999, 12, 31)) << "no end date";
    EXPECT_EQ(scheduler.StartDate, At(2026, 12, 14, 10, 0)) << "defaults to now";
    EXPECT_EQ(SchedulerPanelText(), "Scheduler Disabled");

    Write(Setting::ScheduledRecurrence_NoEnd, false);
    Write(Setting::ScheduledRecurrence_EndTime, At(2027, 1, 31, 12, 0));
    Write(Setting::StartTime, At(2020, 5, 5, 9, 30)); // only the time of day counts
    Write(Setting::EndTime, At(2020, 5, 5, 11, 0));
    Write(Setting::ScheduledWeekly_Mon, true);
    // Switching on sets UseSchedule and runs a check at once. 10:00 on Monday the 14th lies within
    // 09:30–11:00 on the only day set, so the fixture's OnTime handler records it.
    ToggleSchedule(scheduler);
    EXPECT_TRUE(Read(Setting::UseSchedule));
    EXPECT_FALSE(scheduler.Disabled);
    EXPECT_EQ(scheduler.EndDate, At(2027, 1, 31, 12, 0));
    EXPECT_EQ(SchedulerPanelText(), "Scheduler Enabled");
    EXPECT_EQ(events, QStringList({"on 14.12 10:00"})) << "switched on inside the window";
    ToggleSchedule(scheduler);
    EXPECT_TRUE(scheduler.Disabled);
}
