/*
 * Drives the power-off countdown with a one-second QTimer. Start records the start tick and
 * reports the full Seconds. Each tick recomputes the time left from the tick count instead of
 * counting ticks, and when none is left Finish stops everything and asks TWinReboot for
 * EWX_POWEROFF if MayPowerOff allows. Cancel and the end of the time both pass through Finish,
 * which clears Active first.
 */
#include "platform/power/PowerOffCountdown.h"

#include "platform/base/Clock.h"
#include "platform/base/Guard.h"
#include "platform/power/WinReboot.h"

TPowerOffCountdown::TPowerOffCountdown()
{
    Timer.setInterval(1000);
    // Timer as context ties the connection's lifetime to the timer's.
    QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { OnTimer(); });
}

void TPowerOffCountdown::Start()
{
    Guarded("procedure TPowerOffCountdown.Start", [&] {
        if (Active)
            return;
        Active = true;
        StartTick = GetTickCount();
        Timer.start();
        if (OnCountdown)
            OnCountdown(Seconds);
    });
}

void TPowerOffCountdown::Cancel()
{
    Guarded("procedure TPowerOffCountdown.Cancel", [&] {
        if (Active)
            Finish(false);
    });
}

int TPowerOffCountdown::SecondsLeft() const
{
    if (!Active)
        return 0;
    // Unsigned subtraction survives a tick counter wrapping: a start of 4294967000 and a now of
    // 704 give 1000 ms elapsed.
    const int64_t leftMs = int64_t(Seconds) * 1000 - int64_t(uint32_t(GetTickCount() - StartTick));
    // Rounded up: 59001 ms left reads 60 and 1 ms reads 1, so 0 appears only when the time is up.
    return leftMs <= 0 ? 0 : int((leftMs + 999) / 1000);
}

void TPowerOffCountdown::OnTimer()
{
    Guarded("procedure TPowerOffCountdown.OnTimer", [&] {
        if (!Active)
            return;
        const int left = SecondsLeft();
        if (left > 0) {
            if (OnCountdown)
                OnCountdown(left);
            return;
        }
        // A veto still ends through Finish, so OnEnd(false) is called.
        Finish(!MayPowerOff || MayPowerOff());
    });
}

void TPowerOffCountdown::Finish(bool powerOff)
{
    Active = false;
    Timer.stop();
    // Short-circuit: a cancelled or vetoed countdown never calls WinExit.
    const bool accepted = powerOff && TWinReboot::WinExit(EWX_POWEROFF);
    if (OnEnd)
        OnEnd(accepted);
}
