/*
 * Tests shutdown and log-off handling without touching the machine. A fixture swaps a Recorder in
 * as the power control so each EndSession request is logged with its force flag and answered with
 * a chosen result. The tests check how the exit flags map to requests, the systemd commands built
 * for each request, and that a process with the real control installed only reports a test
 * failure. They also drive the power-off countdown on a stepped test clock through running out,
 * cancelling, being disallowed and being refused.
 */
#include "platform/base/Clock.h"
#include "platform/power/PowerOffCountdown.h"
#include "platform/power/WinReboot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <vector>

namespace {
// Records each EndSession call as an (end, force) pair and returns answer, so a test can both
// inspect requests and simulate a refusal.
struct Recorder : TPowerControl {
    bool EndSession(TSessionEnd end, bool force) override
    {
        requests.emplace_back(end, force);
        return answer;
    }
    bool answer = true;
    std::vector<std::pair<TSessionEnd, bool>> requests;
};

// Puts a recorder in place of the real control for one test; never powers anything off.
class WinRebootTest : public testing::Test {
protected:
    // SetPowerControl returns the control it replaces; keeping it lets TearDown put it back, so
    // later tests see the control they had before.
    void SetUp() override { previous = SetPowerControl(std::make_unique<Recorder>()); }
    void TearDown() override
    {
        SetPowerControl(std::move(previous));
        // Releases the test clock so later tests run on the normal clock again.
        TestClock::Release();
    }
    // The cast holds only while SetUp's Recorder is installed, which is true for the whole test
    // body.
    Recorder& recorder() { return static_cast<Recorder&>(PowerControl()); }
    std::unique_ptr<TPowerControl> previous;
};
}

TEST_F(WinRebootTest, FlagsChooseTheRequest)
{
    // The force flag is carried separately from the kind of end. EWX_SHUTDOWN maps to PowerOff
    // just as EWX_POWEROFF does.
    const std::tuple<unsigned, TSessionEnd, bool> cases[] = {
        {EWX_POWEROFF, TSessionEnd::PowerOff, false},
        {EWX_POWEROFF | EWX_FORCE, TSessionEnd::PowerOff, true},
        {EWX_SHUTDOWN, TSessionEnd::PowerOff, false},
        {EWX_REBOOT, TSessionEnd::Reboot, false},
        {EWX_LOGOFF | EWX_FORCE, TSessionEnd::LogOff, true},
    };
    for (const auto& [flags, end, force] : cases) {
        recorder().requests.clear();
        EXPECT_TRUE(TWinReboot::WinExit(flags));
        ASSERT_EQ(recorder().requests.size(), 1u);
        EXPECT_EQ(recorder().requests[0], std::make_pair(end, force)) << flags;
    }
    recorder().answer = false;
    EXPECT_FALSE(TWinReboot::WinExit(EWX_POWEROFF)) << "a refused request is reported";
    // Asking for the shutdown privilege succeeds here without any effect on the system.
    EXPECT_TRUE(TWinReboot::SetPrivilege("SeShutdownPrivilege", true));
}

TEST(SystemdPowerControl, CommandsForEachRequest)
{
    using Q = QStringList;
    EXPECT_EQ(TSystemdPowerControl::Command(TSessionEnd::PowerOff, false), (Q{"systemctl", "poweroff"}));
    // A forced power-off adds --ignore-inhibitors so blocking inhibitors do not stop it.
    EXPECT_EQ(TSystemdPowerControl::Command(TSessionEnd::PowerOff, true),
              (Q{"systemctl", "poweroff", "--ignore-inhibitors"}));
    EXPECT_EQ(TSystemdPowerControl::Command(TSessionEnd::Reboot, false), (Q{"systemctl", "reboot"}));
    qputenv("XDG_SESSION_ID", "7");
    // Log-off ends the current login session by the id in XDG_SESSION_ID, "7" here, rather than
    // using systemctl.
    EXPECT_EQ(TSystemdPowerControl::Command(TSessionEnd::LogOff, false), (Q{"loginctl", "terminate-session", "7"}));
    // Without a session of ours there is nothing to end, and nothing is run.
    qunsetenv("XDG_SESSION_ID");
    EXPECT_FALSE(TSystemdPowerControl().EndSession(TSessionEnd::LogOff, false));
}

TEST(PowerControl, ATestProcessNeverReachesTheRealOne)
{
    // Without the fixture the default control is in place; inside a test process it records a
    // non-fatal failure mentioning "real power control" instead of acting.
    EXPECT_NONFATAL_FAILURE(TWinReboot::WinExit(EWX_POWEROFF), "real power control");
}

// The countdown on a stepped clock: what it reports each second, and when (and whether)
// it powers off.
TEST_F(WinRebootTest, PowerOffCountdownCanBeCancelledUntilItRunsOut)
{
    enum class Ending { RunsOut, Cancelled, NotAllowed, Refused };
    const struct {
        Ending ending;
        size_t powerOffs;
        bool poweredOff;
    } cases[] = {
        {Ending::RunsOut, 1, true},
        {Ending::Cancelled, 0, false},
        {Ending::NotAllowed, 0, false},
        {Ending::Refused, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.ending));
        recorder().requests.clear();
        recorder().answer = c.ending != Ending::Refused;
        // The clock is fixed and advanced by hand in milliseconds, so every OnTimer call sees an
        // exact elapsed time.
        TestClock::Set(46000.5, 1000);
        TPowerOffCountdown countdown;
        std::vector<int> shown;
        std::vector<bool> ends;
        countdown.OnCountdown = [&](int left) { shown.push_back(left); };
        countdown.OnEnd = [&](bool poweredOff) { ends.push_back(poweredOff); };
        countdown.MayPowerOff = [&] { return c.ending != Ending::NotAllowed; };

        countdown.Start();
        countdown.Start(); // a second start changes nothing
        // Start reports once, and each of the Seconds - 1 one-second steps reports again, giving
        // Seconds reports from 60 down to 1.
        for (int second = 1; second < TPowerOffCountdown::Seconds; ++second) {
            TestClock::Advance(1000);
            countdown.OnTimer();
        }
        EXPECT_EQ(shown.size(), size_t(TPowerOffCountdown::Seconds));
        EXPECT_EQ(shown.front(), 60);
        EXPECT_EQ(shown.back(), 1);
        EXPECT_TRUE(recorder().requests.empty()) << "nothing before the time is up";
        EXPECT_TRUE(countdown.Running());

        if (c.ending == Ending::Cancelled)
            countdown.Cancel();
        // 999 ms into the last second nothing may happen; the final millisecond ends it, and the
        // extra OnTimer after the end must not report a second end or make another request.
        TestClock::Advance(999);
        countdown.OnTimer();
        EXPECT_TRUE(recorder().requests.empty()) << "not a millisecond early";
        TestClock::Advance(1);
        countdown.OnTimer();
        countdown.OnTimer();
        EXPECT_FALSE(countdown.Running());
        EXPECT_EQ(countdown.SecondsLeft(), 0);
        EXPECT_EQ(recorder().requests.size(), c.powerOffs);
        // Refused still makes one request, but the end reports false because the control answered
        // no. Cancelled and NotAllowed make none.
        EXPECT_EQ(ends, std::vector<bool>{c.poweredOff}) << "one end, whatever the way";
    }
}
