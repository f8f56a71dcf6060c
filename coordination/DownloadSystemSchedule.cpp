#include "coordination/DownloadSystem.h"

#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"

namespace {
void MarkScheduled(TLocalDownloadinfo* record)
{
    record->SetStatus(StatusTexts().Scheduled);
    record->StateCode = pdsScheduled;
    record->SaveToDatFile();
}
}

void TDownloadSystem::ScheduleDownload(TDownloader* downloader)
{
    Guarded("procedure TForm_DownloadFileInfo.SpeedButton_ScheduleClick(Sender: TObject)", [&] {
        if (!downloader)
            return;
        TLocalDownloadinfo* record = downloader->DownloadInfo;
        StopRetryTimer(record);
        MarkScheduled(record);
        Enlist(record);
        // Its pause frees the downloader and keeps "Scheduled"; the slots' last reports
        // may have changed the status meanwhile.
        downloader->Pause();
        MarkScheduled(record);
        UpdateRow(record);
    });
    RefreshList();
}

void TDownloadSystem::DoOnSchedulerTime()
{
    Guarded("procedure TForm_Main.DoOnSchedulerTime(Sender: TObject)", [&] {
        // Starting one may queue others: go over a copy.
        const TLDIList records = RecordList;
        for (TLocalDownloadinfo* record : records) {
            if (RecordList.IndexOf(record) >= 0 && record->Status() == StatusTexts().Scheduled)
                AddDownload(record, true);
        }
    });
}

void TDownloadSystem::DoOnSchedulerTimeOut()
{
    Guarded("procedure TForm_Main.DoOnSchedulerTimeOut(Sender: TObject)", [&] {
        // Queued downloads first: each pause below makes room the queue would fill.
        for (TLocalDownloadinfo* record : RecordList) {
            if (record->Status() == StatusTexts().Queued) {
                MarkScheduled(record);
                UpdateRow(record);
            }
        }
        // A pause takes its downloader out of the active list.
        const QList<TDownloader*> running = Active;
        for (TDownloader* downloader : running) {
            if (!Active.contains(downloader))
                continue;
            TLocalDownloadinfo* record = downloader->DownloadInfo;
            downloader->Pause();
            MarkScheduled(record);
            UpdateRow(record);
        }
    });
}
