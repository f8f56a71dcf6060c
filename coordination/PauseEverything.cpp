/*
 * Pauses downloads in two ways: waiting records without a downloader are marked Paused and saved
 * directly, while running ones are paused through their downloader. PauseEveryDownload handles the
 * waiting records first, then the running ones, and refreshes the list once, all inside a guard.
 */
#include "coordination/PauseEverything.h"

#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"

void MarkPaused(TLocalDownloadinfo* record)
{
    record->SetStatus(StatusTexts().Paused);
    record->StateCode = pdsPaused;
    record->SaveToDatFile();
}

void PauseActiveDownloaders(TDownloadSystem& system)
{
    // A copy: each pause takes its downloader out of the active list.
    const QList<TDownloader*> running = system.ActiveDownloaders();
    for (TDownloader* downloader : running) {
        // A downloader that an earlier pause took out of the active list is skipped, not paused
        // again.
        if (system.ActiveDownloaders().contains(downloader))
            downloader->Pause();
    }
}

void PauseEveryDownload(TDownloadSystem& system)
{
    Guarded("procedure PauseEveryDownload(DownloadSystem: TDownloadSystem)", [&] {
        for (TLocalDownloadinfo* record : system.Records()) {
            if (record->Status() == StatusTexts().Queued && !system.AssociatedDownloader(record))
                MarkPaused(record);
        }
        PauseActiveDownloaders(system);
        system.RefreshList();
    });
}
