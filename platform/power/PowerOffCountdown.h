#pragma once
#include <QTimer>
#include <cstdint>
#include <functional>

// The power-off after the last download, with time to change one's mind: Start()
// counts Seconds down on the platform clock and only then asks TWinReboot to power
// off, unless Cancel() came first or MayPowerOff says no. Other programs' unsaved work
// is not lost to a power-off the user did not see coming. The GUI shows the countdown
// as a notice with a Cancel button; headless, nobody cancels.
class TPowerOffCountdown {
public:
    TPowerOffCountdown();

    static constexpr int Seconds = 60;

    // Starts the countdown; a running one goes on as it is.
    void Start();
    // Ends a running countdown without powering off.
    void Cancel();
    bool Running() const { return Active; }
    // Whole seconds until the power-off (rounded up); 0 when not running.
    int SecondsLeft() const;
    // The once-a-second check, public so tests drive it after stepping the clock.
    void OnTimer();

    // At the start and then every second while it runs: the seconds left.
    std::function<void(int secondsLeft)> OnCountdown;
    // Once when the countdown is over: true when the power-off was asked for and
    // accepted, false when it was cancelled, not allowed or refused.
    std::function<void(bool poweredOff)> OnEnd;
    // Asked when the time is up; false skips the power-off. Unset allows it.
    std::function<bool()> MayPowerOff;

private:
    void Finish(bool powerOff);

    QTimer Timer;
    bool Active = false;
    uint32_t StartTick = 0;
};
