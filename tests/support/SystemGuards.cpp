/*
 * Replaces the power control and the hang-up runner with objects that record a GoogleTest failure
 * and return failure (false, -1) instead of acting, so a stray call fails the running test rather
 * than stopping the process.
 */
#include "tests/support/SystemGuards.h"

#include "platform/power/WinReboot.h"
#include "platform/ras/CommandRunner.h"

#include <gtest/gtest.h>

namespace {
class TFailingPowerControl : public TPowerControl {
public:
    bool EndSession(TSessionEnd, bool) override
    {
        ADD_FAILURE() << "a test reached the real power control";
        return false;
    }
};

class TFailingRunner : public ICommandRunner {
public:
    int Run(const QStringList& command, int) override
    {
        ADD_FAILURE() << "a test ran a hang-up command: " << command.join(' ').toStdString();
        return -1;
    }
};
}

void InstallFailingSystemControls()
{
    SetPowerControl(std::make_unique<TFailingPowerControl>());
    SetHangUpRunner(std::make_unique<TFailingRunner>());
}
