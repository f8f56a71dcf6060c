/*
 * Binds the scheduler, clipboard monitor and version checker to the main window's download system
 * and commands. The constructor points the scheduler's callbacks at the system, hands the window
 * service callbacks that capture this object, and loads the settings before the startup version
 * check. The destructor clears those callbacks so nothing calls into members that are going.
 * ApplyOptions reapplies the settings after the options dialog.
 */
#include "app/GuiServices.h"

#include "coordination/DownloadSystem.h"
#include "integration/Autostart.h"
#include "integration/BrowserIntegration.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "services/ModemConnection.h"
#include "ui/Form_Main.h"

TGuiServices::TGuiServices(TForm_Main& window, std::unique_ptr<IClipboardText> clipboard,
                           std::unique_ptr<IUrlOpener> opener, TModemConnection* modem)
    : Clipboard(window.DownloadSystem(), std::move(clipboard))
    , VersionChecker(window.DownloadSystem(), std::move(opener))
    , Window(window)
    , Modem(modem)
{
    TDownloadSystem& system = window.DownloadSystem();
    // The lambdas hold the system by reference, so the scheduler must not fire after the window's
    // system is gone; the destructor clears them.
    Scheduler.OnTime = [&system](TScheduler&) { system.DoOnSchedulerTime(); };
    Scheduler.OnTimeOut = [&system](TScheduler&) { system.DoOnSchedulerTimeOut(); };
    VersionChecker.OnLatestVersion = [this](const QString& readyText) { Window.SetReadyText(readyText); };
    // Runs with the default true, so the clipboard monitor starts on unless the setting says
    // otherwise.
    LoadSettings();
    window.SetServices({
        .HangUp = [] { HangUpButtonClick(); },
        .ToggleSchedule = [this] { ToggleSchedule(Scheduler); },
        .CheckForNewVersion = [this] { VersionChecker.CheckNewVersions(); },
        .BrowserIntegrationChanged = [] { UpdateBrowserIntegrationSettings(); },
        .Activated = [this] { Clipboard.CheckNow(); },
        .DialUpEntries = [this] { return Modem ? Modem->Entries : QStringList(); },
        .SetDialUpEntry = [this](const QString& entry) {
            // With no modem, a chosen entry is dropped and the entry list stays empty.
            if (Modem)
                Modem->EntryName = entry;
        },
        .OptionsApplied = [this] { ApplyOptions(); },
    });
    VersionChecker.CheckAtStartUp();
}

TGuiServices::~TGuiServices()
{
    Guarded("destructor TGuiServices.Destroy", [&] {
        // Emptied first, so the window keeps no callback holding this object.
        Window.SetServices({});
        Scheduler.OnTime = nullptr;
        Scheduler.OnTimeOut = nullptr;
        VersionChecker.OnLatestVersion = nullptr;
    });
}

void TGuiServices::LoadSettings(bool clipboardDefault)
{
    Guarded("procedure TForm_Main.LoadSettingsFromRegistry", [&] {
        LoadSchedulerSettingsFromRegistry(Scheduler);
        if (ReadBool(QStringLiteral("Options"), QString::fromLatin1(Setting::MonitorClipboard.Name), clipboardDefault))
            Clipboard.Enable();
        else
            Clipboard.Disable();
    });
}

void TGuiServices::ApplyOptions()
{
    Guarded("procedure TForm_Main.Options1Click(Sender: TObject)", [&] {
        UpdateBrowserIntegrationSettings();
        SetLaunchOnStartup(Read(Setting::LaunchOnStartup));
        // With false, a missing MonitorClipboard setting turns the monitor off here, unlike at
        // start.
        LoadSettings(false);
    });
}
