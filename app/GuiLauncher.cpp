#include "app/GuiLauncher.h"

#include "app/CliText.h"
#include "app/GuiStart.h"
#include "integration/BrowserIntegration.h"
#include "platform/base/ProgramLayout.h"
#include "services/InstanceManager.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {
// A running instance took the argument: say so where it is not what one expects.
int HandedOver(const QString& argument, qint64 reply)
{
    if (reply != ReplyTakenHeadless)
        return 0;
    if (!argument.isEmpty()) {
        PrintLine(QStringLiteral("A download without a window (corvane get) is running; it took the URL and saves "
                                 "it into its own folder"));
        return 0;
    }
    PrintError(QStringLiteral("corvane: a download without a window (corvane get) is running; the window can open "
                              "once it has ended"));
    return 1;
}
}

namespace {
// Hands argument to a running instance; none when there is none (this process is to go
// on as the first), else the status to end with.
std::optional<int> HandToRunningInstance(const QString& argument)
{
    TInstanceManager instance;
    switch (instance.CheckInstance(argument.toLocal8Bit(), false)) {
    case TInstanceManager::HandedOver:
        return HandedOver(argument, instance.HandOverReply());
    case TInstanceManager::StartFailed:
        PrintError("corvane: " + instance.Error());
        return 1;
    case TInstanceManager::FirstInstance:
    case TInstanceManager::NotHandedOver:
        break;
    }
    return std::nullopt;
}
}

int LaunchWindow(const QString& argument, char** argv)
{
    // The window's process checks again and serves from then on.
    if (const std::optional<int> status = HandToRunningInstance(argument))
        return *status;
    QString why;
    if (!DisplayAvailable(why)) {
        PrintError(QStringLiteral("corvane: cannot open the window: %1; `corvane get URL` downloads without one").arg(why));
        return 1;
    }
    const std::string gui = ProgramLayout().Libraries + "corvane-gui";
    argv[0] = const_cast<char*>(gui.c_str());
    execv(gui.c_str(), argv);
    PrintError(QStringLiteral("corvane: cannot start %1: %2")
                   .arg(QString::fromStdString(gui), QString::fromLocal8Bit(strerror(errno))));
    return 1;
}

int UninstallIntegration()
{
    if (const std::optional<int> status = HandToRunningInstance(QStringLiteral("/uninstall")))
        return *status;
    RunUninstall();
    return 0;
}
