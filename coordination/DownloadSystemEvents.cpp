// TDownloadSystem's reactions to its downloaders' events, the retries and the joining
// of finished parts.
#include "coordination/DownloadSystem.h"

#include "engine/CombineParts.h"
#include "engine/Downloader.h"
#include "engine/PartDownloader.h"
#include "platform/base/Guard.h"
#include "records/Category.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/translation/Translator.h"

#include <QFileInfo>
#include <QObject>
#include <cerrno>
#include <cstring>

namespace {
// The text after the last '/', or the whole path when it has none, since lastIndexOf gives -1 and
// -1 + 1 is 0: "dl/a/b.zip" gives "b.zip" and "b.zip" stays "b.zip".
QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The download's progress window only while it shows, so calls that merely repaint skip a hidden
// one; null for no set or no window.
IProgressWindow* VisibleWindow(const TDownloadForms* forms)
{
    IProgressWindow* window = forms ? forms->DownloadWindow.get() : nullptr;
    return window && window->IsVisible() ? window : nullptr;
}

// The progress window whether it shows or not, so a hidden one still stays current; null for no
// set.
IProgressWindow* WindowOf(const TDownloadForms* forms)
{
    return forms ? forms->DownloadWindow.get() : nullptr;
}
}

// Tells the listener with the record's active downloader, or none when it has none.
void TDownloadSystem::NotifyChange(TLocalDownloadinfo* record)
{
    // The handler is copied before the call, so it stays alive even if the listener replaces
    // OnDownloadChange while it runs.
    if (const auto handler = OnDownloadChange)
        handler(record, AssociatedDownloader(record));
}

void TDownloadSystem::CloseDownloadWindow(TDownloadForms* forms)
{
    if (IProgressWindow* window = WindowOf(forms))
        window->Close();
}

// The size became known: the record is saved soon, an open new-download dialog shows the size, and
// listeners hear of the change.
void TDownloadSystem::OnFileSizeRequestDone(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnFileSizeRequestDone(Downloader: TDownloader)", [&] {
        TLocalDownloadinfo* record = downloader->DownloadInfo;
        record->SaveSoon();
        const TDownloadForms* forms = FormsOf(downloader);
        if (forms && forms->FileInfoWindow)
            forms->FileInfoWindow->SetSizeText(BytesToPresentableString(record->FileSize));
        NotifyChange(record);
    });
}

void TDownloadSystem::OnStartDownload(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnStartDownload(Downloader: TDownloader)", [&] {
        downloader->DownloadInfo->SaveSoon();
        // The progress window opens only when the user's setting asks for it; the download runs
        // either way.
        if (Read(Setting::ShowDownloadWindow))
            ShowDownloadForm(downloader);
        NotifyChange(downloader->DownloadInfo);
    });
}

void TDownloadSystem::OnUpdate(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnUpdate(Downloader: TDownloader)", [&] {
        // Ticks repaint a visible window only, but the list row is updated on every tick.
        if (IProgressWindow* window = VisibleWindow(FormsOf(downloader)))
            window->UpdateInfo(*downloader);
        UpdateRow(downloader->DownloadInfo);
    });
}

void TDownloadSystem::OnResume(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnResume(Downloader: TDownloader)", [&] {
        // Unlike OnUpdate, a hidden window is refreshed too, so it is current whenever it is
        // shown.
        if (IProgressWindow* window = WindowOf(FormsOf(downloader)))
            window->UpdateInfo(*downloader);
        UpdateRow(downloader->DownloadInfo);
    });
}

void TDownloadSystem::OnSlotChange(TDownloader* downloader, TPartDownloadSlot* slot)
{
    Guarded("procedure TDownloadSystem.OnSlotChange(Downloader: TDownloader; Slot: TPartDownloadSlot)", [&] {
        // Slot changes reach hidden windows as well; only deletions (OnSlotDelete) skip them.
        if (IProgressWindow* window = WindowOf(FormsOf(downloader)))
            window->UpdateSlot(slot);
        NotifyChange(downloader->DownloadInfo);
    });
}

void TDownloadSystem::OnSlotDelete(TDownloader* downloader, TPartDownloadSlot* slot)
{
    Guarded("procedure TDownloadSystem.OnSlotDelete(Downloader: TDownloader; Slot: TPartDownloadSlot)", [&] {
        if (IProgressWindow* window = VisibleWindow(FormsOf(downloader)))
            window->DeleteSlot(slot);
    });
}

void TDownloadSystem::OnAuthenticationRequired(TDownloader* downloader, TPartDownloadSlot* slot)
{
    Guarded("procedure TDownloadSystem.OnAuthenticationRequired(Downloader: TDownloader; Slot: TPartDownloadSlot)",
            [&] {
                // Without a host's windows there is nothing to ask with, and no credentials
                // request is shown.
                if (Host.Windows)
                    Host.Windows->ShowAuthWindow(TAuthRequest(downloader, slot));
            });
}

void TDownloadSystem::OnPause(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnPause(Downloader: TDownloader)", [&] {
        TLocalDownloadinfo* record = downloader->DownloadInfo;
        TDownloadForms* forms = FormsOf(downloader);
        // A download whose "Done" waits for its files to become durable ignores the pause;
        // OnDoneDurable finishes it.
        if (forms && forms->AwaitingDurableDone)
            return;
        // A pause made by the scheduler's closing window keeps the "Scheduled" status instead of
        // becoming "Paused" below.
        const bool scheduled = record->Status() == StatusTexts().Scheduled;
        // It found out about the file and stopped because it may not run yet; the user
        // is still deciding in its dialog, which must stay.
        if (!downloader->MayStart && forms && forms->FileInfoWindow && !scheduled) {
            NotifyChange(record);
            return;
        }
        StopRetryTimer(record);
        // The downloader leaves the active list before DownloadNextInQueue, so the room it frees
        // can go to a queued record.
        RemoveFromActive(downloader);
        if (forms)
            forms->Combiner.reset(); // joining runs again when the download is resumed
        CloseDownloadWindow(forms);
        AllowFree(forms);
        if (!scheduled) {
            record->SetStatus(StatusTexts().Paused);
            record->StateCode = pdsPaused;
            record->SaveToDatFile();
        }
        if (UpdateRow(record))
            RefreshList();
        DownloadNextInQueue();
    });
}

void TDownloadSystem::OnAbort(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnAbort(Downloader: TDownloader)", [&] {
        // The retry countdown stops first, so an aborted download is never restarted by a pending
        // tick.
        StopRetryTimer(downloader->DownloadInfo);
        RemoveFromActive(downloader);
        TDownloadForms* forms = FormsOf(downloader);
        if (forms)
            forms->Combiner.reset();
        // Removal follows RemoveFromActive, as RemoveFromStringGrid requires.
        RemoveFromStringGrid(downloader);
        CloseDownloadWindow(forms);
        AllowFree(forms);
        DownloadNextInQueue();
    });
}

void TDownloadSystem::OnAllPartsDone(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnAllPartsDone(Downloader: TDownloader)", [&] {
        TLocalDownloadinfo* record = downloader->DownloadInfo;
        // Progress ticks stop: the parts are complete and only the join remains.
        downloader->UpdateTimer.stop();
        TDownloadForms* forms = FormsOf(downloader);
        CloseDownloadWindow(forms);
        // The join starts once per downloader (no Combiner yet) and only for a record with a
        // target file name; the state is already pdsDone while the status still reads "Combining
        // files".
        if (!record->LocalFileName.isEmpty() && forms && !forms->Combiner) {
            record->SetStatus(StatusTexts().CombiningFiles);
            record->StateCode = pdsDone;
            // The callback keeps the raw downloader, which is why a pause or abort resets the
            // Combiner before the set is freed.
            forms->Combiner = std::make_unique<TCombineParts>(
                *record, [this, downloader](const TCombineResult& result) { OnFilesCombined(downloader, result); });
            forms->Combiner->OnUpdateInfo = [this, record] { UpdateRow(record); };
        }
        // Loaded after a crash, "Combining files" and "Downloading" both come back paused
        // and join again when resumed.
        record->SaveSoon();
        UpdateRow(record);
        DownloadNextInQueue();
    });
}

void TDownloadSystem::OnFilesCombined(TDownloader* downloader, const TCombineResult& result)
{
    Guarded("procedure TDownloadSystem.OnFilesCombined(Sender: TObject)", [&] {
        if (!result.Ok)
            return CombiningFailed(downloader, result.Message);
        TLocalDownloadinfo* record = downloader->DownloadInfo;
        // A size still unknown (-1) is taken from the joined file, under its own guard so a
        // failure there does not stop the rest.
        if (record->FileSize == -1)
            Guarded("procedure TDownloadSystem.OnFilesCombined(Sender: TObject)",
                    [&] { record->FileSize = FileSizeOf(record->LocalFileName); });
        // "Done" goes to the record file now, and to the user once that file and the
        // joined one survive a power cut; until then the download still shows its join.
        // The sync is a pass shared with every other record waiting for one, so a burst
        // of small downloads costs a few syncs, not one each.
        const QString joining = record->Status();
        // The record file gets "Done" at once, while the in-memory status goes back to the join
        // text until durability is confirmed.
        record->SetStatus(StatusTexts().Done);
        record->StateCode = pdsDone;
        record->SaveToDatFile();
        record->SetStatus(joining);
        if (TDownloadForms* forms = FormsOf(downloader))
            forms->AwaitingDurableDone = true;
        const QString folder = QFileInfo(record->LocalFileName).absolutePath();
        record->WhenDurable({folder}, [this, record, folder](bool ok) { OnDoneDurable(record, folder, ok); });
    });
}

void TDownloadSystem::OnDoneDurable(TLocalDownloadinfo* record, const QString& folder, bool ok)
{
    Guarded("procedure TDownloadSystem.OnFilesCombined(Sender: TObject)", [&] {
        // Paused, aborted or removed meanwhile: that wins.
        TDownloader* downloader = AssociatedDownloader(record);
        // A download paused, aborted, failed or removed meanwhile has no downloader or a state
        // other than pdsDone, so the late result is dropped.
        if (!downloader || downloader->DownloadInfo->StateCode != pdsDone)
            return;
        if (!ok)
            return CombiningFailed(downloader, CouldntWriteText(folder, QString::fromLocal8Bit(std::strerror(EIO))));
        TDownloadForms* forms = FormsOf(downloader);
        if (forms)
            forms->AwaitingDurableDone = false;
        record->SetStatus(StatusTexts().Done);
        // Leaving the active list first lets the Active.isEmpty check below see this download as
        // finished.
        RemoveFromActive(downloader);
        UpdateRow(record);
        RefreshList();
        if (!record->LocalFileName.isEmpty() && forms && !forms->CompletionDialog) {
            // A record's category decides about the completion dialog; without a category the
            // general setting does.
            const bool show = record->Category ? record->Category->ShowCompleteDialog() : Read(Setting::ShowCompletedDialog);
            if (show && Host.Windows)
                forms->CompletionDialog = Host.Windows->CreateCompletionDialog(*this, *forms);
            // Without a dialog nothing else holds the window set, so it is freed now.
            if (!forms->CompletionDialog)
                AllowFree(forms);
        }
        if (const auto handler = OnDownloadComplete)
            handler(record, forms && forms->CompletionDialog);
        if (Read(Setting::RemoveSuccessfulDownloadFromList))
            RemoveFromStringGrid(downloader);
        RefreshList();
        // Only when this was the last active download do the after-all actions run.
        if (Active.isEmpty())
            OnAllDownloadsComplete();
    });
}

// A join that failed is no success and no network error: the record shows why, keeps
// its part files for another try, and is not retried by itself.
void TDownloadSystem::CombiningFailed(TDownloader* downloader, const QString& message)
{
    // Unlike OnDownloadError, no retry timer starts; the pdsError state and message stay until the
    // user acts.
    TLocalDownloadinfo* record = downloader->DownloadInfo;
    record->SetStatus(message);
    record->StateCode = pdsError;
    record->SaveToDatFile();
    // AllowFree also takes the downloader out of Active, so the emptiness check below counts it as
    // gone.
    AllowFree(FormsOf(downloader));
    UpdateRow(record);
    DownloadNextInQueue();
    if (Active.isEmpty())
        OnAllDownloadsComplete();
}

void TDownloadSystem::OnDownloadError(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.OnDownloadError(Downloader: TDownloader)", [&] {
        TLocalDownloadinfo* record = downloader->DownloadInfo;
        // Errors from a download stopped for the scheduler are not errors to report or retry.
        if (record->Status() == StatusTexts().Scheduled)
            return;
        TDownloadForms* forms = FormsOf(downloader);
        const uint32_t color = GetStatusColor(record->StateCode);
        if (forms && forms->FileInfoWindow && forms->FileInfoWindow->IsVisible())
            forms->FileInfoWindow->ShowError(Translate(QStringLiteral("Error:")) + QLatin1Char(' ') + downloader->StatusText,
                                             color);
        if (IProgressWindow* window = VisibleWindow(forms)) {
            window->SetCaption(downloader->StatusText + QStringLiteral(": ") + NameOf(record->LocalFileName));
            window->SetStatus(record->Status(), color);
        }
        record->SaveToDatFile();
        UpdateRow(record);
        // Gives up once RestartCount reaches RetryTimes (with 3, at the error seen when the count
        // is 3), or earlier when the host's GivesUpAt says so; otherwise one countdown starts,
        // never a second while one runs.
        if (downloader->RestartCount >= Read(Setting::RetryTimes) || (Host.GivesUpAt && Host.GivesUpAt(*downloader)))
            GiveUp(downloader);
        else if (!record->RetryTimer)
            StartRetryTimer(record);
    });
}

void TDownloadSystem::GiveUp(TDownloader* downloader)
{
    TDownloadForms* forms = FormsOf(downloader);
    CloseDownloadWindow(forms);
    // A new-download dialog still open shows why; the user's Abort, Schedule or Start
    // decides what becomes of the download.
    if (!forms || !forms->FileInfoWindow || !forms->FileInfoWindow->IsVisible())
        AllowFree(forms);
    RemoveFromActive(downloader);
    NotifyChange(downloader->DownloadInfo);
    DownloadNextInQueue();
    if (Active.isEmpty())
        OnAllDownloadsComplete();
}

void TDownloadSystem::StartRetryTimer(TLocalDownloadinfo* record)
{
    // The timer is a child of Context, so it dies with the system; it ticks every second.
    auto* timer = new QTimer(Context.get());
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, Context.get(), [this, timer] { OnRetryTimer(timer); });
    record->RetryTimer = timer;
    // With a RetryDelay of 30 the restart comes on the 30th tick; with 0 the first tick already
    // takes the count to -1 and restarts.
    record->RetryCountdown = Read(Setting::RetryDelay);
    timer->start();
    UpdateRow(record);
}

void TDownloadSystem::StopRetryTimer(TLocalDownloadinfo* record)
{
    if (!record || !record->RetryTimer)
        return;
    QTimer* timer = record->RetryTimer;
    // The record lets go before the timer stops, so OnRetryTimer cannot find the record through
    // this timer any more.
    record->RetryTimer = nullptr;
    timer->stop();
    // Disconnected so no queued tick reaches OnRetryTimer after the stop.
    timer->disconnect();
    timer->deleteLater(); // it may be the timer whose tick runs now
}

bool TDownloadSystem::RetryNow(TLocalDownloadinfo* record)
{
    bool restarted = false;
    // Only a record whose countdown runs is restarted; it returns false without one.
    Guarded("procedure TForm_Main.SpeedButton_ResumeClick(Sender: TObject)", [&] {
        if (!record || !record->RetryTimer)
            return;
        StopRetryTimer(record);
        if (TDownloader* downloader = AssociatedDownloader(record))
            downloader->RestartDownload();
        else
            AddDownload(record, false); // its downloader went meanwhile: a fresh one
        UpdateRow(record);
        restarted = true;
    });
    return restarted;
}

void TDownloadSystem::OnRetryTimer(QTimer* timer)
{
    Guarded("procedure TDownloadSystem.OnRetryTimer(Sender: TObject)", [&] {
        TLocalDownloadinfo* record = nullptr;
        // The timer's record is sought among the active downloaders first, then among all records;
        // a timer that no record holds any more does nothing.
        for (const TDownloader* downloader : Active) {
            if (timer && downloader->DownloadInfo->RetryTimer == timer)
                record = downloader->DownloadInfo;
        }
        if (!record)
            record = RecordList.GetByTimer(timer);
        if (!record)
            return;
        --record->RetryCountdown;
        TDownloader* downloader = AssociatedDownloader(record);
        IProgressWindow* window = WindowOf(FormsOf(downloader));
        const uint32_t color = GetStatusColor(record->StateCode);
        // At zero or below the countdown ends and the download restarts; before that the window
        // shows the status with the seconds left, such as "Error (4)".
        if (record->RetryCountdown <= 0) {
            StopRetryTimer(record);
            if (downloader)
                downloader->RestartDownload();
            if (window)
                window->SetStatus(StatusTexts().ContactingHost, color);
        } else if (window) {
            window->SetStatus(record->Status() + QStringLiteral(" (") + QString::number(record->RetryCountdown)
                                  + QLatin1Char(')'),
                              color);
        }
        UpdateRow(record);
    });
}
