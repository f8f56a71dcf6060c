#include "services/Scheduler.h"

#include "platform/base/DateTime.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "ui/translation/Translator.h"

namespace {
constexpr TDateTime OneHour = 1.0 / 24;

// The time of day in whole milliseconds: compared as fractions of a day, 22:00 reached
// by adding minutes could lie a rounding error before 22:00 set directly.
int64_t MsOfDay(TDateTime value)
{
    const DateTimeParts p = DecodeDateTime(value);
    return ((p.hour * 60 + p.minute) * 60 + p.second) * 1000LL + p.millisecond;
}

// The date at midnight, after the same rounding.
TDateTime DateOf(TDateTime value)
{
    const DateTimeParts p = DecodeDateTime(value);
    return EncodeDate(p.year, p.month, p.day);
}

int PreviousDay(int day)
{
    return day == 1 ? 7 : day - 1;
}
}

TScheduler::TScheduler()
{
    Guarded("constructor TScheduler.Create", [&] {
        Days.fill(true);
        Timer.setInterval(CheckIntervalMs);
        QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { OnTimer(); });
        Timer.start();
    });
}

void TScheduler::EnableScheduler()
{
    Guarded("procedure TScheduler.EnableScheduler", [&] {
        Disabled = false;
        OnTimer();
    });
}

void TScheduler::DisableScheduler()
{
    Guarded("procedure TScheduler.DisableScheduler", [&] { Disabled = true; });
}

int TScheduler::ScheduleDayOf(TDateTime date)
{
    return DayOfTheWeek(date) % 7 + 1; // DayOfTheWeek counts from Monday = 1
}

bool TScheduler::Inside(TDateTime now) const
{
    const int64_t time = MsOfDay(now);
    const int64_t start = MsOfDay(StartTime);
    const int64_t end = MsOfDay(EndTime);
    const int today = ScheduleDayOf(DateOf(now));
    if (start <= end)
        return Days[today] && start <= time && time <= end;
    // Across midnight: the part after midnight belongs to the day the window began on.
    return (Days[today] && time >= start) || (Days[PreviousDay(today)] && time <= end);
}

TDateTime TScheduler::CheckTime()
{
    const TDateTime now = Now();
    if (now < LastCheck && LastCheck - now <= OneHour)
        return LastCheck;
    LastCheck = now;
    return now;
}

void TScheduler::OnTimer()
{
    Guarded("procedure TScheduler.OnTimer(Sender: TObject)", [&] {
        const TDateTime now = CheckTime();
        if (Disabled)
            return;
        const TDateTime today = DateOf(now);
        // Outside the range nothing is raised, not even the end of a window in progress.
        if (DateOf(StartDate) > today || EndDate < today)
            return;
        if (Inside(now)) {
            if (!Started && OnTime) {
                Started = true;
                OnTime(*this);
            }
        } else if (Started && OnTimeOut) {
            Started = false;
            OnTimeOut(*this);
        }
    });
}

void LoadSchedulerSettingsFromRegistry(TScheduler& scheduler)
{
    Guarded("procedure TForm_Main.LoadSchedulerSettingsFromRegistry", [&] {
        for (int day = 1; day <= 7; ++day) // the settings count from Monday = 1
            scheduler.Days[day] = Read(Setting::ScheduledWeekly(day == 1 ? 7 : day - 1));
        scheduler.StartDate = Read(Setting::ScheduledRecurrence_StartTime);
        scheduler.EndDate = Read(Setting::ScheduledRecurrence_NoEnd) ? EncodeDate(2999, 12, 31)
                                                                     : Read(Setting::ScheduledRecurrence_EndTime);
        scheduler.StartTime = Read(Setting::StartTime);
        scheduler.EndTime = Read(Setting::EndTime);
        if (Read(Setting::UseSchedule))
            scheduler.EnableScheduler();
        else
            scheduler.DisableScheduler();
    });
}

QString SchedulerPanelText()
{
    return Translate(Read(Setting::UseSchedule) ? "Scheduler Enabled" : "Scheduler Disabled");
}

void ToggleSchedule(TScheduler& scheduler)
{
    Guarded("procedure TForm_Main.StatusBarClick(Sender: TObject)", [&] {
        Write(Setting::UseSchedule, !Read(Setting::UseSchedule));
        LoadSchedulerSettingsFromRegistry(scheduler);
    });
}
