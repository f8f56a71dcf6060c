#pragma once
#include "ui/TrayIcon.h"
#include "ui/TrayInfoPanel.h"

#include <QMenu>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <array>
#include <memory>

class TDownloader;
class TLocalDownloadinfo;
class TSystemTrayProgress;

// Which download a tray icon shows: its record, and the record's temporary name in
// case a later record takes the freed one's address.
struct TTrayItemKey {
    const TLocalDownloadinfo* Record = nullptr;
    QString TempFileName;
};

// One download's icon in the tray with its menu and its information panel. It holds
// no downloader: each use finds the download again through its owner by its key, and
// its menu and clicks act through the owner, so they reach nothing freed when the
// item goes while a question of theirs is open.
class TTrayIconListItem {
public:
    TTrayIconListItem(TSystemTrayProgress& owner, TDownloader& downloader, std::unique_ptr<ITrayIcon> icon);
    // Takes the icon out of the tray and closes the panel.
    ~TTrayIconListItem();
    TTrayIconListItem(const TTrayIconListItem&) = delete;
    TTrayIconListItem& operator=(const TTrayIconListItem&) = delete;

    const TTrayItemKey& Key() const { return ItemKey; }
    // Draws the gauge again (only when it looks different) and sets the tooltip.
    void Update(TDownloader& downloader);

    ITrayIcon& Icon() const { return *TrayIcon; }
    QMenu* Menu() const { return PopupMenu; }
    // The information panel while it is shown; none otherwise.
    TTrayInfoPanel* InfoPanel() const { return Panel; }
    void ShowInfoPanel();
    void HideInfoPanel();

private:
    void BuildMenu();

    TSystemTrayProgress& Owner;
    TTrayItemKey ItemKey;
    std::unique_ptr<ITrayIcon> TrayIcon;
    QPointer<QMenu> PopupMenu;
    QPointer<TTrayInfoPanel> Panel;
    // What the icon shows now: the frame colour and the bar of each size.
    QRgb DrawnFrame = 0;
    std::array<int, 3> DrawnBars {-1, -1, -1};
    QString DrawnTip;
};
