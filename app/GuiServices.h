#pragma once
#include "services/QtClipboardText.h"
#include "services/Scheduler.h"
#include "services/VersionChecker.h"

#include <memory>

class TForm_Main;

// The services the windowed program runs beside its main window: the weekly
// scheduler, the clipboard monitor and the version check, bound to the window's
// commands and status bar. Made once the window (and its download system) exists and
// gone before it.
class TGuiServices {
public:
    TGuiServices(TForm_Main& window, std::unique_ptr<IClipboardText> clipboard = std::make_unique<TQtClipboardText>(),
                 std::unique_ptr<IUrlOpener> opener = std::make_unique<TDesktopOpener>());
    ~TGuiServices();
    TGuiServices(const TGuiServices&) = delete;
    TGuiServices& operator=(const TGuiServices&) = delete;

    // Applies the scheduler's and the clipboard monitor's settings again (after they
    // changed).
    void LoadSettings();

    TScheduler Scheduler;
    TMonitorClipboard Clipboard;
    TVersionChecker VersionChecker;

private:
    TForm_Main& Window;
};
