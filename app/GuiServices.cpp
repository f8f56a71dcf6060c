#include "app/GuiServices.h"

#include "coordination/DownloadSystem.h"
#include "integration/BrowserIntegration.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "services/ModemConnection.h"
#include "ui/Form_Main.h"

TGuiServices::TGuiServices(TForm_Main& window, std::unique_ptr<IClipboardText> clipboard,
                           std::unique_ptr<IUrlOpener> opener)
    : Clipboard(window.DownloadSystem(), std::move(clipboard))
    , VersionChecker(window.DownloadSystem(), std::move(opener))
    , Window(window)
{
    TDownloadSystem& system = window.DownloadSystem();
    Scheduler.OnTime = [&system](TScheduler&) { system.DoOnSchedulerTime(); };
    Scheduler.OnTimeOut = [&system](TScheduler&) { system.DoOnSchedulerTimeOut(); };
    VersionChecker.OnLatestVersion = [this](const QString& readyText) { Window.SetReadyText(readyText); };
    LoadSettings();
    window.SetServices({
        .HangUp = [] { HangUpButtonClick(); },
        .ToggleSchedule = [this] { ToggleSchedule(Scheduler); },
        .CheckForNewVersion = [this] { VersionChecker.CheckNewVersions(); },
        .BrowserIntegrationChanged = [] { UpdateBrowserIntegrationSettings(); },
        .Activated = [this] { Clipboard.CheckNow(); },
    });
    VersionChecker.CheckAtStartUp();
}

TGuiServices::~TGuiServices()
{
    Guarded("destructor TGuiServices.Destroy", [&] {
        Window.SetServices({});
        Scheduler.OnTime = nullptr;
        Scheduler.OnTimeOut = nullptr;
        VersionChecker.OnLatestVersion = nullptr;
    });
}

void TGuiServices::LoadSettings()
{
    Guarded("procedure TForm_Main.LoadSettingsFromRegistry", [&] {
        LoadSchedulerSettingsFromRegistry(Scheduler);
        if (Read(Setting::MonitorClipboard))
            Clipboard.Enable();
        else
            Clipboard.Disable();
    });
}
