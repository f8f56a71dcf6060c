/*
 * Runs each byte range of a download through a part downloader chosen by the mirror's protocol
 * (ftp, http or https), and keeps a download's slots. Start attaches or reuses a part downloader,
 * binds OnPartdownloaderChange as its listener and calls Get. Each state the part reports updates
 * the slot's status text, counters and mirror error state, then goes on through the slot's own
 * OnChange. Most methods run inside Guarded under a name string. DeleteSlot moves a slot to a
 * retired list instead of freeing it.
 */
#include "engine/PartDownloadSlot.h"

#include "engine/FtpPartDownloader.h"
#include "engine/HttpPartDownloader.h"
#include "platform/base/Guard.h"
#include "records/SiteManager.h"
#include "records/StatusTexts.h"

#include <QFile>

namespace {
bool IsHttp(const QString& protocol)
{
    return protocol == QLatin1String("http") || protocol == QLatin1String("https");
}

// Decides by the object's dynamic type, so an http part downloader is reused for an https mirror
// and the other way round; any protocol but ftp, http and https gives false.
bool SpeaksProtocol(TPartDownloader& part, const QString& protocol)
{
    if (protocol == QLatin1String("ftp"))
        return dynamic_cast<TFTPPartDownloader*>(&part) != nullptr;
    return IsHttp(protocol) && dynamic_cast<THTTPPartDownloader*>(&part) != nullptr;
}

// nullptr for any other protocol, which makes AttachPartDownloader return false and Start do
// nothing more.
std::unique_ptr<TPartDownloader> NewPartDownloader(const QString& protocol, const QString& url,
                                                   const QString& fileName, qint64 startB, qint64 endB)
{
    if (protocol == QLatin1String("ftp"))
        return std::make_unique<TFTPPartDownloader>(url, fileName, startB, endB);
    if (IsHttp(protocol))
        return std::make_unique<THTTPPartDownloader>(url, fileName, startB, endB);
    return nullptr;
}

// Whole seconds between two times, as the clock's milliseconds count them.
qint64 SecondsBetween(TDateTime later, TDateTime earlier)
{
    // The factor takes the difference as days. A difference of 1500 ms rounds to 1500 and divides
    // down to 1 second; 999 ms gives 0.
    return qRound64((later - earlier) * 86400000.0) / 1000;
}
}

TPartDownloadSlot::TPartDownloadSlot()
{
    Guarded("constructor TPartDownloadSlot.Create(AOwner: TComponent)", [&] { StatusText = StatusTexts().Idle; });
}

TPartDownloadSlot::~TPartDownloadSlot()
{
    Guarded("destructor TPartDownloadSlot.Destroy", [&] {
        // A slot waiting for credentials must not be handed out once it is gone.
        SiteManager().RemoveWaitingSlot(this);
        PartDownloader.reset();
    });
}

void TPartDownloadSlot::SetPartDownloaderStartByte(qint64 startB)
{
    Guarded("procedure TPartDownloadSlot.SetPartDownloaderStartByte(Startb: integer)", [&] {
        // Ignored while attached, so the running part downloader's start and the slot's stay
        // equal.
        if (!PartDownloader)
            StartByte = startB;
    });
}

void TPartDownloadSlot::SetPartDownloaderEndByte(qint64 endB)
{
    Guarded("procedure TPartDownloadSlot.SetPartDownloaderEndByte(Endb: integer)", [&] {
        // Set on both, so a later reuse in AttachPartDownloader hands over the same end.
        EndByte = endB;
        if (PartDownloader)
            PartDownloader->EndByte = endB;
    });
}

void TPartDownloadSlot::SetMirror(TFileMirror* mirror)
{
    Mirror = mirror;
}

void TPartDownloadSlot::Start(TFileMirror* mirror)
{
    Guarded("procedure TPartDownloadSlot.Start(Mirror: TFileMirror)", [&] {
        if (mirror)
            Mirror = mirror;
        if (!Mirror || !AttachPartDownloader())
            return;
        TPartDownloader* part = PartDownloader.get();
        // The slot's login state goes to the part before Get, which may check it.
        part->CredentialsTried = Authenticated;
        part->State = pdsContactingHost;
        StatusText = StatusTexts().ContactingHost;
        // Captures this: the slot must outlive every call the part makes, which is why DeleteSlot
        // retires slots rather than freeing them.
        part->OnChange = [this](TPartDownloader* sender, TPartDownloaderState state) {
            OnPartdownloaderChange(sender, state);
        };
        part->Get();
        // Get may already have reported, and the listener moved or freed the part.
        if (PartDownloader)
            SavedCount = PartDownloader->TransferCount;
        // When Get freed the part, SavedCount keeps its earlier value. Speed later counts only
        // this run's bytes: 4000 bytes held at start, a 10000-byte range and 3 s give (10000 -
        // 4000) / 3 = 2000 bytes per second.
        BytesAtStart = SavedCount;
        AverageSpeed = 0;
        StartTime = Now();
    });
}

// Points the attached part downloader at the mirror and the slot's range, or makes a
// new one when there is none or it speaks another protocol; false for a protocol no
// part downloader speaks.
bool TPartDownloadSlot::AttachPartDownloader()
{
    const QString protocol = Mirror->Url.Protocol;
    const QString url = Mirror->Url.GetUrl();
    // A reused part downloader keeps its own counters and RemoteFileSize; its file name is
    // replaced by the slot's as it stands.
    if (PartDownloader && SpeaksProtocol(*PartDownloader, protocol)) {
        PartDownloader->Browser = Browser;
        PartDownloader->Url = TUrl(url);
        PartDownloader->FileName = PartFileName;
        PartDownloader->StartByte = StartByte;
        PartDownloader->EndByte = EndByte;
        return true;
    }
    std::unique_ptr<TPartDownloader> part = NewPartDownloader(protocol, url, PartFileName, StartByte, EndByte);
    if (!part)
        return false;
    part->Browser = Browser;
    PartDownloader = std::move(part);
    // The constructor may have added the start byte: "/tmp/dl/movie" with start 5000 becomes
    // "/tmp/dl/movie.5000". The slot adopts that name, so a later reuse and Abort's removal use
    // the same file.
    PartFileName = PartDownloader->FileName;
    return true;
}

void TPartDownloadSlot::SetErrorState(TFileMirrorError errorState)
{
    Guarded("procedure TPartDownloadSlot.SetErrorState(ErrorState: TFileMirrorError)", [&] {
        TPartDownloader* part = PartDownloader.get();
        if (!part)
            return;
        if (Mirror)
            Mirror->ErrorState = errorState;
        // Sets the part's fields as if it had reported an error, then runs the same handler, so
        // status, mirror and OnChange follow the usual error path.
        part->ErrorText = StatusTexts().CouldntLogin;
        part->State = pdsError;
        part->ErrorState = errorState;
        part->CredentialsTried = true;
        OnPartdownloaderChange(part, pdsError);
    });
}

void TPartDownloadSlot::OnPartdownloaderChange(TPartDownloader* part, TPartDownloaderState state)
{
    Guarded("procedure TPartDownloadSlot.OnPartdownloaderChange(Sender: TPartDownloader; State: TPartDownloaderState)", [&] {
        if (!part)
            return;
        switch (state) {
        case pdsContactingHost:
            StatusText = StatusTexts().ContactingHost;
            break;
        case pdsGettingFileInfo:
            StatusText = StatusTexts().GettingFileInfo;
            break;
        case pdsDownloading:
            StatusText = StatusTexts().Downloading;
            break;
        case pdsAuthRequired:
            Realm = part->Realm;
            break;
        case pdsFileSizeKnown:
            RemoteFileSize = part->RemoteFileSize;
            // The slot learns where the file ends; the part downloader stays open-ended.
            if (EndByte == 0 && RemoteFileSize > 0)
                EndByte = RemoteFileSize - 1;
            break;
        case pdsPartDone: {
            // A closed range counts as complete: start 500, end 1499 gives 1000. An open-ended one
            // takes the part's count.
            SavedCount = EndByte > 0 ? EndByte - StartByte + 1 : part->TransferCount;
            const qint64 seconds = SecondsBetween(Now(), StartTime);
            // A run shorter than one second leaves AverageSpeed at the 0 that Start set.
            if (seconds >= 1)
                AverageSpeed = qRound64(double(SavedCount - BytesAtStart) / double(seconds));
            StatusText = StatusTexts().Done;
            break;
        }
        case pdsError:
            Failed = true;
            if (Mirror)
                Mirror->ErrorState = part->ErrorState;
            StatusText = part->ErrorText;
            // Cleared so the next Start copies Authenticated again.
            part->CredentialsTried = false;
            break;
        default:
            break;
        }
        const TPartDownloaderState now = part->State;
        if (OnChange) {
            const auto handler = OnChange; // the listener may rebind it inside the call
            handler(this, now);
        }
    });
}

void TPartDownloadSlot::Pause()
{
    Guarded("procedure TPartDownloadSlot.Pause", [&] {
        if (PartDownloader)
            PartDownloader->Pause();
    });
}

void TPartDownloadSlot::Abort()
{
    Guarded("procedure TPartDownloadSlot.Abort", [&] {
        if (PartDownloader)
            PartDownloader->Abort();
        else
            QFile::remove(PartFileName);
    });
}

void TPartDownloadSlot::ResizePartFile()
{
    Guarded("procedure TPartDownloadSlot.ResizePartFile", [&] {
        // ".0" may hold the other ranges past its own, built into it.
        if (PartDownloader && PartDownloader->EndByte != 0 && StartByte != 0)
            TruncatePartFile(PartFileName, PartDownloader->EndByte - StartByte + 1);
    });
}

qint64 TPartDownloadSlot::TransferCount() const
{
    // Detached, the last saved count is the answer.
    qint64 count = SavedCount;
    Guarded("function TPartDownloadSlot.TransferCount: integer", [&] {
        if (!PartDownloader)
            return;
        count = PartDownloader->TransferCount;
        if (EndByte > 0)
            count = qMin(count, EndByte - StartByte + 1);
    });
    return count;
}

TPartDownloadSlots::~TPartDownloadSlots()
{
    Guarded("destructor TPartDownloadSlots.Destroy", [&] {
        active.clear();
        retired.clear();
    });
}

TPartDownloadSlot* TPartDownloadSlots::NewSlot()
{
    TPartDownloadSlot* slot = nullptr;
    Guarded("function TPartDownloadSlots.NewSlot: TPartDownloadSlot", [&] {
        active.push_back(std::make_unique<TPartDownloadSlot>());
        slot = active.back().get();
    });
    return slot;
}

void TPartDownloadSlots::DeleteSlot(int index)
{
    Guarded("procedure TPartDownloadSlots.DeleteSlot(Index: integer)", [&] {
        if (index < 0 || index >= NumberOfSlots())
            return;
        // The slot object lives on in retired, so pointers from NewSlot stay valid; later slots
        // shift down one index.
        retired.push_back(std::move(active[size_t(index)]));
        active.erase(active.begin() + index);
    });
}

void TPartDownloadSlots::RemovePartDownloader(TPartDownloader* partDownloader)
{
    Guarded("procedure TPartDownloadSlots.RemovePartDownloader(PartDownloader: TPartDownloader)", [&] {
        if (!partDownloader)
            return;
        // Only active slots are searched; a retired slot keeps its part downloader.
        for (const auto& slot : active) {
            if (slot->PartDownloader.get() == partDownloader) {
                slot->PartDownloader.reset();
                return;
            }
        }
    });
}

TPartDownloadSlot* TPartDownloadSlots::GetSlot(int index) const
{
    return index >= 0 && index < NumberOfSlots() ? active[size_t(index)].get() : nullptr;
}

// By index: an abort or pause may report at once, and the listener change the list.
void TPartDownloadSlots::AbortAll()
{
    Guarded("procedure TPartDownloadSlots.AbortAll", [&] {
        for (int i = 0; i < NumberOfSlots(); ++i)
            GetSlot(i)->Abort();
    });
}

void TPartDownloadSlots::PauseAll()
{
    Guarded("procedure TPartDownloadSlots.PauseAll", [&] {
        for (int i = 0; i < NumberOfSlots(); ++i)
            GetSlot(i)->Pause();
    });
}

bool TPartDownloadSlots::AllInState(TPartDownloaderState state) const
{
    // Slots without a part downloader are skipped, so an empty list, or one with every slot
    // detached, gives true.
    for (const auto& slot : active)
        if (slot->PartDownloader && slot->PartDownloader->State != state)
            return false;
    return true;
}

int TPartDownloadSlots::NumberOfSlotsUsingFileMirror(const TFileMirror* fileMirror) const
{
    int count = 0;
    // Compares pointers; retired slots are not counted.
    for (const auto& slot : active)
        if (slot->Mirror == fileMirror)
            ++count;
    return count;
}
