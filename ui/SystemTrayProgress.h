#pragma once
#include "ui/TrayIcon.h"
#include "ui/TrayIconListItem.h"

#include <QTimer>
#include <memory>
#include <vector>

class TDownloadSystem;
class TDownloader;
struct TTrayInfo;

// One tray icon for each running download, kept in step with the download system
// every 500 ms: a new download gets its icon, and every icon whose download has gone
// leaves in the same tick. The icons' commands find their download again by its key
// at each use, and do nothing once it has gone.
class TSystemTrayProgress {
public:
    static constexpr int UpdateMs = 500;

    // factory makes the icons (the desktop's tray unless a test gives its own).
    explicit TSystemTrayProgress(TDownloadSystem& system, TTrayIconFactory factory = NewDesktopTrayIcon);
    ~TSystemTrayProgress();
    TSystemTrayProgress(const TSystemTrayProgress&) = delete;
    TSystemTrayProgress& operator=(const TSystemTrayProgress&) = delete;

    // The 500 ms tick; public so tests and benchmarks run it without waiting.
    void OnUpdateTimer();

    // The icons in order of creation.
    const std::vector<std::unique_ptr<TTrayIconListItem>>& Items() const { return List; }
    // The icon of the download; none.
    TTrayIconListItem* ItemOf(const TDownloader* downloader) const;
    // The running downloader the key names; none when its download has gone.
    TDownloader* FindDownloader(const TTrayItemKey& key) const;
    // Expires when this goes: a command that asked a question checks it afterwards.
    std::weak_ptr<const bool> Lifetime() const { return Alive; }

    // The commands of an icon's menu and clicks, on the download the key names.
    // Shows the download's progress window, or hides it when it is shown.
    void ShowHideDownloadWindow(const TTrayItemKey& key);
    void Pause(const TTrayItemKey& key);
    // Marks the download "Scheduled" and pauses it: it starts at the schedule's next window.
    void Schedule(const TTrayItemKey& key);
    // Asks first; the download may end while the question is open.
    void Abort(const TTrayItemKey& key);
    void ToggleInfoPanel(const TTrayItemKey& key);
    void ShowInfoPanel(const TTrayItemKey& key);
    // Fills what the information panel shows; false when the download has gone.
    bool FillInfo(const TTrayItemKey& key, TTrayInfo& info) const;

private:
    TTrayIconListItem* ItemWith(const TTrayItemKey& key) const;

    TDownloadSystem& System;
    TTrayIconFactory Factory;
    std::vector<std::unique_ptr<TTrayIconListItem>> List;
    QTimer Timer;
    std::shared_ptr<const bool> Alive = std::make_shared<const bool>(true);
};
