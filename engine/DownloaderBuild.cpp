// TDownloader's part in building the target while the bytes arrive: a worker
// (TTargetBuilder) copies what every other range holds for good into ".0", past its own
// range, so that the combiner at the end is left with what came last.
#include "engine/Downloader.h"

#include "engine/TargetBuilder.h"
#include "platform/base/Guard.h"

#include <QFile>

// When the thread is what limits the speed, the connections compete for it: the first
// running range reads the most per wake-up, so the ranges complete one after the other
// rather than all at the very end. A connection that is not kept waiting by the others
// reads all it has either way, just in smaller steps.
void TDownloader::ShareReading()
{
    bool lead = true;
    for (int i = 0; i < Slots.NumberOfSlots(); ++i) {
        TPartDownloader* part = Slots.GetSlot(i)->PartDownloader.get();
        if (!part || part->State == pdsIdle || part->State == pdsPaused || part->State == pdsError)
            continue;
        part->SetReadBudget(lead ? LeadReadBudget : TrailReadBudget);
        lead = false;
    }
}

// What each range counts as arrived (never a part file's size: a range's end may have
// moved, and only the bytes within it are final) goes into the target in steps of at
// least BuildStep, one step at a time.
void TDownloader::BuildTarget()
{
    Guarded("procedure TDownloader.BuildTarget", [&] {
        if (Aborted || Paused || BuildOff || DownloadInfo->FileSize <= 0 || DownloadInfo->StateCode == pdsDone
            || Slots.NumberOfSlots() < 2 || (Builder && Builder->Busy()))
            return;
        std::vector<TPartCount> parts;
        qint64 arrived = 0;
        for (int i = 0; i < Slots.NumberOfSlots(); ++i) {
            const TPartDownloadSlot* slot = Slots.GetSlot(i);
            parts.push_back({slot->StartByte, slot->TransferCount()});
            arrived += parts.back().Count;
        }
        if (arrived - Settled < BuildStep)
            return;
        if (!Builder) {
            Builder = std::make_unique<TTargetBuilder>(DownloadInfo->TempFileName(), DownloadInfo->FileSize);
            Builder->OnSettled = [this](const TJoinResult& result) { TargetSettled(result.Ok()); };
        }
        if (Builder->Settle(std::move(parts)))
            SettledAfterStep = arrived;
        else
            BuildOff = true; // no worker: the combiner does it all
    });
}

void TDownloader::TargetSettled(bool ok)
{
    Guarded("procedure TDownloader.TargetSettled", [&] {
        if (Aborted || Paused)
            return; // a downloader made afresh finds the files as this step left them
        if (ok)
            Settled = SettledAfterStep;
        else
            BuildOff = true; // the combiner meets the same trouble and reports it
        if (ReadyToJoin())
            Complete();
        else
            BuildTarget();
    });
}

// The step running now stops before the builder goes; what it copied past the journal
// counts for nothing, and building begins afresh.
void TDownloader::ForgetBuild()
{
    Builder.reset();
    Settled = SettledAfterStep = 0;
    BuildOff = false;
}

// Before the part files start again from byte 0: nothing of the old bytes may be
// claimed by the journal (the caller empties the part files, ".0" with what was built
// into it).
void TDownloader::DropBuild()
{
    ForgetBuild();
    const std::string tmp = QFile::encodeName(DownloadInfo->TempFileName()).toStdString();
    QFile::remove(QFile::decodeName(QByteArray::fromStdString(JournalFileName(tmp))));
    QFile::remove(QFile::decodeName(QByteArray::fromStdString(LeftoverBuildFileName(tmp))));
}

// A journal left by an earlier run is checked against the part files before their
// sizes are read: one that cannot be trusted goes, and the parts are cut back to what
// they really hold.
void TDownloader::CheckBuiltTarget(const std::vector<qint64>& starts) const
{
    TJoinJob job;
    job.TmpFileName = QFile::encodeName(DownloadInfo->TempFileName()).toStdString();
    job.RemoteFSize = DownloadInfo->FileSize;
    ::CheckBuiltTarget(job, starts);
}
