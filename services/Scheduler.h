#pragma once
#include "platform/base/Clock.h"

#include <QString>
#include <QTimer>
#include <array>
#include <functional>

// Lets downloads run only inside a daily time window on chosen days of the week,
// within a range of dates. Once a minute it decides whether now lies inside the
// window: entering raises OnTime once, leaving raises OnTimeOut once. It knows nothing
// of downloads; the host binds the events to TDownloadSystem::DoOnSchedulerTime and
// DoOnSchedulerTimeOut.
class TScheduler {
public:
    // Enabled, every day set, the minute timer running.
    TScheduler();

    // Only the time of day counts (the fraction of a day).
    TDateTime StartTime = 0, EndTime = 0;
    // The range of days the window recurs on: StartDate's whole day is the first,
    // EndDate (with its time of day) the last.
    TDateTime StartDate = 0, EndDate = 0;
    // Indexed 1 = Sunday ... 7 = Saturday, as the stored schedule counts; [0] is unused.
    std::array<bool, 8> Days{};
    // True from OnTime until the OnTimeOut after it.
    bool Started = false;
    bool Disabled = false;

    std::function<void(TScheduler& sender)> OnTime;
    std::function<void(TScheduler& sender)> OnTimeOut;

    // Switches checking on and checks at once.
    void EnableScheduler();
    // Switches checking off and nothing else: a window in progress stays started and
    // raises no OnTimeOut, so its downloads go on.
    void DisableScheduler();
    // The check the minute timer runs; public so tests step the clock and call it.
    void OnTimer();

    // The schedule's day of the week of a date: 1 = Sunday ... 7 = Saturday.
    static int ScheduleDayOf(TDateTime date);
    // Whether the window is open at the local time `now`, with no regard to Disabled.
    bool Inside(TDateTime now) const;

    static constexpr int CheckIntervalMs = 60'000;

private:
    // The time the check decides by: the clock's, except that while a step back of at
    // most an hour (the hour a daylight-saving change repeats) is being lived through
    // again, the time already reached holds, so no window is entered or left twice.
    TDateTime CheckTime();

    QTimer Timer;
    TDateTime LastCheck = 0;
};

// Fills the scheduler from the settings of its page in the options dialog and
// switches it on or off as UseSchedule says (the main window calls this after
// creating the scheduler, after the options dialog's OK and after the status-bar
// toggle).
void LoadSchedulerSettingsFromRegistry(TScheduler& scheduler);

// The status bar's scheduler panel: "Scheduler Enabled" or "Scheduler Disabled",
// translated, from UseSchedule.
QString SchedulerPanelText();
// The status-bar click on that panel: inverts UseSchedule and reloads the scheduler.
void ToggleSchedule(TScheduler& scheduler);
