// TDownloader's watch over the version of the remote file: every answer whose body a
// part would take is compared with what its server said before, so that a file
// replaced on the server is never stitched together from two versions.
#include "engine/Downloader.h"

#include "platform/base/Guard.h"
#include "records/SiteManager.h"
#include "records/StatusTexts.h"
#include "ui/translation/Translator.h"

#include <QByteArray>

bool TDownloader::IsStartingAgainStatus(const QString& status)
{
    const TStatusTexts& texts = StatusTexts();
    return status == texts.ChangedStartingAgain || status == texts.StartingOverWithoutResume
        || status == texts.ResumeNotSupportedStartingOver;
}

// False when the answer belongs to another version than the part files: the download
// then started again from scratch, or failed, and the answer's part downloader is gone.
// A server's first answer only tells its version.
bool TDownloader::RemoteVersionKept(TPartDownloadSlot* slot)
{
    const TPartDownloader* part = slot->PartDownloader.get();
    // Without resume nothing is stitched: each start takes the file from byte 0.
    if (!part || part->Validators.IsEmpty() || DownloadInfo->ResumeOff)
        return true;
    const THostValidators seen{ValidatorHost(part->Url), part->Validators};
    THostValidatorList& known = DownloadInfo->RemoteValidators;
    const TRemoteValidators* stored = FindValidators(known, seen.Host);
    if (!stored) {
        known.append(seen);
        // They must be in the record before the answer's body is: a first answer goes on
        // to tell the size, and that save (SlotChange) takes them along.
        if (part->RemoteFileSize == 0)
            DownloadInfo->SaveSoon();
        else
            DownloadInfo->SaveToDatFile();
        return true;
    }
    if (!RemoteFileChanged(*stored, seen.Validators))
        return true;
    const QByteArray detail = (QStringLiteral("remote file changed: ") + part->Url.MaskedUrl() + QStringLiteral(": ")
                               + stored->ETag + QLatin1Char(' ') + stored->LastModified + QStringLiteral(" -> ")
                               + seen.Validators.ETag + QLatin1Char(' ') + seen.Validators.LastModified)
                                  .toUtf8();
    LogError("procedure TDownloader.SlotChange(Slot: TPartDownloadSlot; State: TPartDownloaderState)", detail.constData());
    StopEveryPart();
    // Twice within one run is a file that changes while it is fetched (or a server that
    // names one file differently at each answer): ranges would only start again and
    // again, so it is fetched in one piece instead.
    if (++RemoteChanges > 1)
        StartOverWithoutResume(StatusTexts().StartingOverWithoutResume);
    else
        StartAgain(seen);
    return false;
}

// Nothing writes into a part file any more; the part downloaders go without a report.
void TDownloader::StopEveryPart()
{
    for (int i = 0; i < Slots.NumberOfSlots(); ++i) {
        TPartDownloadSlot* slot = Slots.GetSlot(i);
        slot->SavedCount = slot->TransferCount();
        slot->PartDownloader.reset();
    }
}

// As a new downloader would begin on a record never split: the part files go, slot 0
// probes the file again, and only the answer that told of the change stays known.
void TDownloader::StartAgain(const THostValidators& seen)
{
    DownloadInfo->RemoteValidators = {seen};
    BeginFromScratch(StatusTexts().ChangedStartingAgain);
}

// From now on this download is one stream from byte 0 from its own URL, whenever it
// starts; the record keeps that.
void TDownloader::StartOverWithoutResume(const QString& status)
{
    StopEveryPart();
    DownloadInfo->ResumeOff = true;
    DownloadInfo->RemoteValidators.clear();
    NumOfParts = 1;
    BeginFromScratch(status);
}

void TDownloader::BeginFromScratch(const QString& status)
{
    ++Beginnings; // what the caller held of the slots is gone
    ForgetBuild(); // before the files go: nothing of the old version may be written after
    for (int i = Slots.NumberOfSlots() - 1; i > 0; --i) {
        TPartDownloadSlot* slot = Slots.GetSlot(i);
        Raise(OnSlotDelete, this, slot);
        SiteManager().RemoveWaitingSlot(slot);
        Slots.DeleteSlot(i);
    }
    DownloadInfo->DeletePartFiles();
    DownloadInfo->FileSize = 0;
    DownloadInfo->NumOfParts = -1;
    DownloadInfo->SetStatus(status);
    DownloadInfo->StateCode = pdsContactingHost;
    DownloadInfo->SaveToDatFile();
    if (!DownloadInfo->ResumeOff)
        NumOfParts = PartsWanted;
    ResumeSupport = 2;
    AllowResume = StatusTexts().Unknown;
    Speed.Reset();
    // A mirror failed on the old version (a size that no longer matches) may serve the new one.
    for (TFileMirror* mirror : Mirrors)
        mirror->ErrorState = fmeNone;

    TPartDownloadSlot* first = Slots.GetSlot(0);
    first->SetPartDownloaderEndByte(0);
    first->RemoteFileSize = 0;
    first->SavedCount = 0;
    first->Failed = false;
    TFileMirror* main = MainMirror();
    first->Start(main ? main : ChooseMirror());
    Raise(OnSlotChange, this, first);
}

// A download without resume starts each time with an empty first part on its own URL.
void TDownloader::BeginWithoutResume()
{
    DownloadInfo->DeletePartFiles();
    DownloadInfo->FileSize = 0;
    DownloadInfo->NumOfParts = -1;
    DownloadInfo->RemoteValidators.clear();
    DownloadInfo->SaveToDatFile();
}

TFileMirror* TDownloader::MainMirror() const
{
    return DownloadInfo->URL ? Mirrors.GetMirror(DownloadInfo->URL->Url) : nullptr;
}
