/*
 * Keeps one tray icon per active download, driven by a 500 ms timer started in the constructor.
 * Each tick removes icons whose key no longer finds an active downloader, adds icons for
 * downloaders without one, then updates every icon. Icons hold a key, the download record and its
 * temp file name, not a downloader, and each command finds the downloader again by that key and
 * does nothing if it is gone. Commands run inside Guarded, and Abort checks the Alive token after
 * its question in case this object was destroyed meanwhile.
 */
#include "ui/SystemTrayProgress.h"

#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/LocalDownloadinfo.h"
#include "ui/AbortQuestion.h"
#include "ui/TrayInfoPanel.h"
#include "ui/TrayProgressIcon.h"

#include <algorithm>

TSystemTrayProgress::TSystemTrayProgress(TDownloadSystem& system, TTrayIconFactory factory)
    : System(system)
    , Factory(std::move(factory))
{
    Timer.setInterval(UpdateMs);
    // The timer is the connection's context, so the connection goes with the Timer member.
    QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { OnUpdateTimer(); });
    Timer.start();
}

TSystemTrayProgress::~TSystemTrayProgress()
{
    Guarded("destructor TSystemTrayProgress.Destroy;", [&] {
        Timer.stop();
        // The timer stops before the icons go, so no tick runs on the list while it is emptied.
        List.clear();
    });
}

void TSystemTrayProgress::OnUpdateTimer()
{
    Guarded("procedure TSystemTrayProgress.OnUpdateTimer(Sender: TObject);", [&] {
        // Every icon whose download has gone leaves now, not one per tick: the others
        // would otherwise be drawn from downloaders freed meanwhile.
        std::erase_if(List, [this](const std::unique_ptr<TTrayIconListItem>& item) {
            return !FindDownloader(item->Key());
        });
        for (TDownloader* downloader : System.ActiveDownloaders()) {
            // Removal came first in this tick, so a record whose temp file name changed loses its
            // old icon and gets a new one in the same tick.
            if (!ItemOf(downloader))
                List.push_back(std::make_unique<TTrayIconListItem>(*this, *downloader, Factory()));
        }
        for (const auto& item : List) {
            if (TDownloader* downloader = FindDownloader(item->Key()))
                item->Update(*downloader);
        }
    });
}

TTrayIconListItem* TSystemTrayProgress::ItemOf(const TDownloader* downloader) const
{
    if (!downloader)
        return nullptr;
    const auto found = std::find_if(List.begin(), List.end(), [&](const auto& item) {
        // The record alone does not match: the same record with another temp file name is another
        // icon.
        return item->Key().Record == downloader->DownloadInfo
            && item->Key().TempFileName == downloader->DownloadInfo->TempFileName();
    });
    return found == List.end() ? nullptr : found->get();
}

TTrayIconListItem* TSystemTrayProgress::ItemWith(const TTrayItemKey& key) const
{
    return ItemOf(FindDownloader(key));
}

TDownloader* TSystemTrayProgress::FindDownloader(const TTrayItemKey& key) const
{
    for (TDownloader* downloader : System.ActiveDownloaders()) {
        if (downloader->DownloadInfo == key.Record && downloader->DownloadInfo->TempFileName() == key.TempFileName)
            return downloader;
    }
    return nullptr;
}

void TSystemTrayProgress::ShowHideDownloadWindow(const TTrayItemKey& key)
{
    Guarded("procedure TTrayIconListItem.ShowHideDownloadForm;", [&] {
        TDownloader* downloader = FindDownloader(key);
        if (!downloader)
            return;
        // With no forms or no progress window, the window is shown.
        const TDownloadForms* forms = System.WindowSets().GetDownloadForms(downloader);
        if (forms && forms->DownloadWindow && forms->DownloadWindow->IsVisible())
            System.HideDownloadForm(downloader);
        else
            System.ShowDownloadForm(downloader);
    });
}

void TSystemTrayProgress::Pause(const TTrayItemKey& key)
{
    Guarded("procedure TTrayIconListItem.MenuItemClick(Sender: TObject);", [&] {
        if (TDownloader* downloader = FindDownloader(key))
            downloader->Pause();
    });
}

void TSystemTrayProgress::Schedule(const TTrayItemKey& key)
{
    Guarded("procedure TTrayIconListItem.MenuItemClick(Sender: TObject);", [&] {
        if (TDownloader* downloader = FindDownloader(key))
            System.ScheduleDownload(downloader);
    });
}

void TSystemTrayProgress::Abort(const TTrayItemKey& key)
{
    Guarded("procedure TTrayIconListItem.MenuItemClick(Sender: TObject);", [&] {
        if (!FindDownloader(key))
            return;
        // The question runs a nested event loop: the download may end meanwhile, its
        // icon and menu go (with the key given), and even this (the program ending).
        const TTrayItemKey held = key;
        const std::weak_ptr<const bool> alive = Lifetime();
        if (!ConfirmAbortDownload() || alive.expired())
            return;
        // Looked up again after the question: if the download ended while it was open, nothing is
        // aborted.
        if (TDownloader* downloader = FindDownloader(held))
            downloader->Abort();
    });
}

void TSystemTrayProgress::ToggleInfoPanel(const TTrayItemKey& key)
{
    Guarded("procedure TTrayIconListItem.ShowInfoForm;", [&] {
        TTrayIconListItem* item = ItemWith(key);
        // An item with an open info panel has it hidden; otherwise it is shown; with no item
        // nothing happens.
        if (item && item->InfoPanel())
            item->HideInfoPanel();
        else if (item)
            item->ShowInfoPanel();
    });
}

void TSystemTrayProgress::ShowInfoPanel(const TTrayItemKey& key)
{
    Guarded("procedure TTrayIconListItem.ShowInfoForm;", [&] {
        if (TTrayIconListItem* item = ItemWith(key))
            item->ShowInfoPanel();
    });
}

bool TSystemTrayProgress::FillInfo(const TTrayItemKey& key, TTrayInfo& info) const
{
    TDownloader* downloader = FindDownloader(key);
    if (!downloader)
        return false;
    // The record belongs to the downloader; it is only read here.
    const TLocalDownloadinfo& record = *downloader->DownloadInfo;
    info.Name = TrayFileName(record);
    MeasureProgress(info.Progress, record.FileSize, *downloader);
    info.Rate = downloader->TransferRate();
    info.TimeLeft = downloader->TimeLeft();
    return true;
}
