/*
 * Routes WinExit requests to one process-wide TPowerControl held in a function-local static. That
 * control starts as one that logs and refuses, until SetPowerControl swaps in another. WinExit
 * maps its flags to a TSessionEnd, brackets the request with SetPrivilege calls that change
 * nothing, and returns the control's answer. The systemd control builds a loginctl or systemctl
 * command line and counts a request as accepted only when that process exits normally with code 0
 * within CommandTimeoutMs.
 */
#include "platform/power/WinReboot.h"

#include "platform/base/Guard.h"

#include <QProcess>

namespace {
// systemctl returns once logind has taken the request; this only bounds a hang.
constexpr int CommandTimeoutMs = 30000;

// What a process has until its main installs the real control: a library user or a
// test that reaches a power-off by mistake refuses it instead of stopping the machine.
class TRefusingPowerControl : public TPowerControl {
public:
    bool EndSession(TSessionEnd, bool) override
    {
        LogError("function TRefusingPowerControl.EndSession: boolean", "no power control installed");
        return false;
    }
};

std::unique_ptr<TPowerControl>& CurrentControl()
{
    // Built on first use, so it exists whenever PowerControl or SetPowerControl is first called.
    static std::unique_ptr<TPowerControl> control = std::make_unique<TRefusingPowerControl>();
    return control;
}

TSessionEnd SessionEndOf(unsigned flags)
{
    // Reboot is checked first, so EWX_REBOOT | EWX_POWEROFF (10) reboots; 0 and EWX_FORCE alone
    // (4) log off.
    if (flags & EWX_REBOOT)
        return TSessionEnd::Reboot;
    if (flags & (EWX_POWEROFF | EWX_SHUTDOWN))
        return TSessionEnd::PowerOff;
    return TSessionEnd::LogOff;
}
}

QStringList TSystemdPowerControl::Command(TSessionEnd end, bool force)
{
    switch (end) {
    case TSessionEnd::LogOff: {
        // An unset variable leaves an empty last argument, which EndSession takes as no session to
        // end.
        const QString session = qEnvironmentVariable("XDG_SESSION_ID");
        return {"loginctl", "terminate-session", session};
    }
    case TSessionEnd::Reboot:
        return force ? QStringList{"systemctl", "reboot", "--ignore-inhibitors"} : QStringList{"systemctl", "reboot"};
    // Breaking to the final return gives every path, including an out-of-range value, a command.
    case TSessionEnd::PowerOff:
        break;
    }
    return force ? QStringList{"systemctl", "poweroff", "--ignore-inhibitors"} : QStringList{"systemctl", "poweroff"};
}

bool TSystemdPowerControl::EndSession(TSessionEnd end, bool force)
{
    bool accepted = false;
    Guarded("function TSystemdPowerControl.EndSession: boolean", [&] {
        const QStringList command = Command(end, force);
        // Only the log-off command can end in an empty argument; the systemctl ones end in a verb
        // or a flag.
        if (command.last().isEmpty())
            return; // no session to end
        QProcess process;
        process.start(command.first(), command.mid(1));
        // A program that cannot be started fails waitForFinished, so accepted stays false.
        accepted = process.waitForFinished(CommandTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
                   process.exitCode() == 0;
    });
    return accepted;
}

TPowerControl& PowerControl()
{
    return *CurrentControl();
}

std::unique_ptr<TPowerControl> SetPowerControl(std::unique_ptr<TPowerControl> control)
{
    // The new control takes the slot and the old one is left in the parameter, which is returned
    // to the caller as owner.
    std::swap(CurrentControl(), control);
    return control;
}

bool TWinReboot::SetPrivilege(const QString&, bool)
{
    return true;
}

bool TWinReboot::WinExit(unsigned flags)
{
    bool accepted = false;
    Guarded("function TWinReboot.WinExit(Flags: Cardinal): Boolean", [&] {
        SetPrivilege("SeShutdownPrivilege", true);
        // Any flags with bit 4 set force the request.
        accepted = PowerControl().EndSession(SessionEndOf(flags), flags & EWX_FORCE);
        SetPrivilege("SeShutdownPrivilege", false);
    });
    return accepted;
}
