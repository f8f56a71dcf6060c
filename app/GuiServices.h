#pragma once
#include "services/QtClipboardText.h"
#include "services/Scheduler.h"
#include "services/VersionChecker.h"

#include <memory>

class TForm_Main;
class TModemConnection;

// The services the windowed program runs beside its main window: the weekly
// scheduler, the clipboard monitor and the version check, bound to the window's
// commands and status bar. Made once the window (and its download system) exists and
// gone before it.
class TGuiServices {
public:
    // modem: the dial-up connection the options dialog chooses an entry of; none.
    TGuiServices(TForm_Main& window, std::unique_ptr<IClipboardText> clipboard = std::make_unique<TQtClipboardText>(),
                 std::unique_ptr<IUrlOpener> opener = std::make_unique<TDesktopOpener>(), TModemConnection* modem = nullptr);
    ~TGuiServices();
    TGuiServices(const TGuiServices&) = delete;
    TGuiServices& operator=(const TGuiServices&) = delete;

    // Applies the scheduler's and the clipboard monitor's settings again (after they
    // changed). A missing MonitorClipboard reads as clipboardDefault: on when the
    // program starts, off after the options dialog.
    void LoadSettings(bool clipboardDefault = true);
    // After the options dialog's OK: the browser integration, the start with the
    // desktop, the scheduler and the clipboard monitor as the settings now say.
    void ApplyOptions();

    TScheduler Scheduler;
    TMonitorClipboard Clipboard;
    TVersionChecker VersionChecker;

private:
    TForm_Main& Window;
    TModemConnection* Modem;
};
