/*
 * Replaces the refusing defaults with the systemd power control and the process-based hang-up
 * runner.
 */
#include "services/SystemControls.h"

#include "platform/power/WinReboot.h"
#include "platform/ras/CommandRunner.h"

void InstallSystemControls()
{
    SetPowerControl(std::make_unique<TSystemdPowerControl>());
    SetHangUpRunner(std::make_unique<TProcessRunner>());
}
