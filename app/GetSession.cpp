/*
 * Runs the downloads of one get command on its own event loop. Run prepares the folder, builds a
 * TDownloadSystem with this session as its window host, and files each URL, either as a new record
 * or by resuming an earlier record for the same URL and target; then it executes Loop. Engine
 * callbacks only mark downloads through ScheduleCheck. A zero-delay Check later reports states,
 * and once nothing runs, End prints the summary and exits Loop with the status Run returns.
 * Interrupt pauses everything and waits up to PauseWaitMs. ByRecord maps engine records to their
 * entries in Downloads.
 */
#include "app/GetSession.h"

#include "app/CliText.h"
#include "app/CredentialsPrompt.h"
#include "app/GetOutput.h"
#include "app/InterruptWatch.h"
#include "coordination/DownloadSystem.h"
#include "coordination/PauseEverything.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "services/InstanceManager.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {
constexpr int TimeOutCheckMs = 1000;
// How long an interrupted session waits for its downloads to pause.
constexpr int PauseWaitMs = 3000;

// "Combining files (37%)" is still the state "Combining files".
QString StateOf(const QString& status)
{
    // Prefix match, so each new percentage is not reported as a new state.
    const QString& combining = StatusTexts().CombiningFiles;
    return status.startsWith(combining) ? combining : status;
}

// What failed a download for good: a missing file and a refused login do not get
// better by asking again.
bool FailsForGood(const TDownloader& downloader)
{
    // Given to the engine as GivesUpAt; it compares the status text only.
    return downloader.StatusText == StatusTexts().FileNotFound || downloader.StatusText == StatusTexts().CouldntLogin;
}

int ReceivingParts(const TDownloader& downloader)
{
    int receiving = 0;
    for (int i = 0; i < downloader.Slots.NumberOfSlots(); ++i)
        receiving += downloader.Slots.GetSlot(i)->StatusText == StatusTexts().Downloading;
    return receiving;
}

// The downloader's rate (kB/s in the user's locale) as a size per second.
QString SpeedText(const TDownloader& downloader)
{
    bool ok = false;
    // The rate is text in the user's locale, so with a decimal comma "1,5" reads as 1.5 kB/s and
    // shows as 1536 bytes per second. Text that does not parse is shown as it is.
    const double kilobytes = QLocale().toDouble(downloader.TransferRate(), &ok);
    return ok ? BytesToPresentableString(qint64(kilobytes * 1024)) + QStringLiteral("/s") : downloader.TransferRate();
}
}

TGetSession::TGetSession(const TGetOptions& options, TGetOutput& output)
    : Options(options)
    , Output(output)
{
    // Once a second the engine is asked to check its time-outs, for as long as System exists.
    TimeOutTimer.setInterval(TimeOutCheckMs);
    QObject::connect(&TimeOutTimer, &QTimer::timeout, &Context, [this] {
        if (System)
            System->CheckForTimeOuts();
    });
    InterruptTimer.setSingleShot(true);
    InterruptTimer.setInterval(PauseWaitMs);
    // If the downloads do not all pause within PauseWaitMs after an interrupt, End is forced.
    QObject::connect(&InterruptTimer, &QTimer::timeout, &Context, [this] { End(); });
}

TGetSession::~TGetSession()
{
    Guarded("destructor TGetSession.Destroy", [&] {
        // Callbacks into this session are cleared before the system is destroyed, so none reaches
        // a session being torn down.
        Output.RunningFigures = nullptr;
        if (System) {
            System->OnDownloadChange = nullptr;
            System->OnDownloadRemoved = nullptr;
        }
        System.reset();
    });
}

int TGetSession::Run()
{
    int status = 1;
    // status stays 1 when the folder cannot be used or the body throws.
    Guarded("function TGetSession.Run: integer", [&] {
        if (!PrepareFolder())
            return;
        TDownloadSystemHost host;
        host.Windows = this;
        host.SplitParts = Options.Parts;
        if (Options.NoMirrors)
            host.TryLocalMirrorlist = false;
        host.AfterAllDownloads = false;
        host.KeepsList = false;
        host.GivesUpAt = FailsForGood;
        System = std::make_unique<TDownloadSystem>(host);
        System->OnDownloadChange = [this](TLocalDownloadinfo* record, TDownloader*) {
            if (TGetDownload* download = Tracked(record))
                ScheduleCheck(download);
        };
        System->OnDownloadRemoved = [this](TLocalDownloadinfo* record) { Removed(record); };
        Output.RunningFigures = [this] { return Figures(); };
        // Command-line URLs are filed as not handed over, so -o and --checksum apply to them.
        for (const QString& url : Options.Urls)
            File(TUrl(url), false);
        TimeOutTimer.start();
        ScheduleCheck();
        // Blocks until End calls Loop.exit; its value is the exit status.
        status = Loop.exec();
    });
    return status;
}

// The folder is made at once, so that a folder that cannot be used is said before
// anything is fetched; a download already begun keeps its parts for another try.
bool TGetSession::PrepareFolder()
{
    std::error_code error;
    // Missing parents are created too; an existing folder is no error.
    std::filesystem::create_directories(Options.Folder.toStdString(), error);
    if (error) {
        Output.Error(QStringLiteral("cannot save into %1: %2").arg(Options.Folder, QString::fromStdString(error.message())));
        return false;
    }
    // Checked separately, because a read-only folder that exists passes create_directories.
    if (access(Options.Folder.toLocal8Bit().constData(), W_OK) != 0) {
        Output.Error(QStringLiteral("cannot save into %1: %2").arg(Options.Folder, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    return true;
}

void TGetSession::HandedOver(const QString& text, const THandOverMessage* browser)
{
    Guarded("procedure TGetSession.HandedOver(Text: string)", [&] {
        // URLs handed over after an interrupt or the end are ignored.
        if (Interrupted || Ended || !System)
            return;
        // Each URL CheckInstances gives from the text is announced and filed as handed over, with
        // the browser details when present.
        CheckInstances(text, [&](const TUrl& url) {
            Output.Event(QStringLiteral("Handed over: %1").arg(url.MaskedUrl()), true);
            File(url, true, browser);
        });
        ScheduleCheck();
    });
}

void TGetSession::File(const TUrl& url, bool handedOver, const THandOverMessage* browser)
{
    // An earlier record is reused so its parts resume rather than start a new file.
    if (TLocalDownloadinfo* earlier = FindEarlier(url, handedOver)) {
        // A URL already running in this session is not filed twice.
        if (const TGetDownload* running = Tracked(earlier); running && running->Outcome == TOutcome::Running) {
            Output.Event(QStringLiteral("%1: already being downloaded").arg(running->Name), true);
            return;
        }
        TGetDownload* download = Track(earlier);
        // Only the command line's URL takes the checksum; a handed-over one never does.
        if (!handedOver && Options.Checksum)
            earlier->ExpectedChecksum = *Options.Checksum;
        // Done with the file still present: verified when a checksum was given, else counted done
        // without fetching.
        if (earlier->Status() == StatusTexts().Done && QFileInfo(earlier->LocalFileName).isFile()) {
            if (!handedOver && Options.Checksum)
                return CheckDone(*download);
            Output.Event(QStringLiteral("%1: Done already (%2)").arg(download->Name, earlier->LocalFileName), true);
            download->Outcome = TOutcome::Done;
            return;
        }
        // Done but its file gone: Renew clears it to fetch from the start; otherwise the
        // unfinished record resumes.
        if (earlier->Status() == StatusTexts().Done)
            Renew(*earlier);
        else
            Output.Event(QStringLiteral("%1: resuming %2 into %3")
                             .arg(download->Name, url.MaskedUrl(), earlier->LocalFileName), true);
        System->AddDownload(earlier, false);
        return;
    }
    auto record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(url));
    if (browser)
        record->Browser = MakeBrowserRequest(url, browser->Referrer, browser->Cookies, browser->UserAgent,
                                             QString::fromUtf8(browser->FileName));
    // -o applies only to command-line URLs; every other one gets the name UniqueName picks in
    // Folder.
    record->LocalFileName = !handedOver && !Options.OutputFile.isEmpty() ? Options.OutputFile
                                                                         : System->UniqueName(Options.Folder, record.get());
    if (!handedOver && Options.Checksum)
        record->ExpectedChecksum = *Options.Checksum;
    // The pointer is taken before the record moves into the system, which owns it from then on.
    TLocalDownloadinfo* added = record.get();
    TGetDownload* download = Track(added, true);
    Output.Event(QStringLiteral("%1: %2 into %3").arg(download->Name, url.MaskedUrl(), added->LocalFileName), true);
    System->AddDownload(std::move(record), false);
}

// The record of an earlier run of the same URL into the same target: one not done yet
// first, else a done one (its file may be gone).
TLocalDownloadinfo* TGetSession::FindEarlier(const TUrl& url, bool handedOver) const
{
    TLocalDownloadinfo* done = nullptr;
    for (TLocalDownloadinfo* record : System->Records()) {
        // Records without a URL or for a different URL or target are skipped.
        if (!record->URL || record->URL->Url != url.Url || !SameTarget(*record, handedOver))
            continue;
        if (record->Status() != StatusTexts().Done)
            return record;
        // Among done records the last whose file exists wins, else the first one found.
        if (!done || QFileInfo(record->LocalFileName).isFile())
            done = record;
    }
    return done;
}

// A done download whose file has gone is fetched again from the start, under its name:
// what is left of its parts belongs to the old file.
void TGetSession::Renew(TLocalDownloadinfo& record)
{
    // The part files are deleted and the part count and size reset before the record is added
    // again.
    record.DeletePartFiles();
    record.NumOfParts = -1;
    record.FileSize = 0;
    Output.Event(QStringLiteral("%1: %2 into %3 again")
                     .arg(QFileInfo(record.LocalFileName).fileName(), record.URL->MaskedUrl(), record.LocalFileName),
                 true);
}

// A file done by an earlier run, perhaps without a checksum: it is done for this run
// only once it has been checked.
void TGetSession::CheckDone(TGetDownload& download)
{
    TLocalDownloadinfo* record = download.Record;
    // Checking keeps Report away from it; Outcome stays Running, so Check does not end the session
    // during the check.
    download.Checking = true;
    Output.Event(QStringLiteral("%1: Done already (%2); checking its %3")
                     .arg(download.Name, record->LocalFileName, Options.Checksum->Name),
                 true);
    // One DoneCheck at a time suffices, since --checksum is refused with more than one URL.
    DoneCheck = std::make_unique<TChecksumCheck>(
        record->LocalFileName, *Options.Checksum,
        [this, record](TChecksumCheck::TResult result, const QString& error) { Checked(record, result, error); });
}

void TGetSession::Checked(TLocalDownloadinfo* record, TChecksumCheck::TResult result, const QString& error)
{
    Later([this] { DoneCheck.reset(); }); // not from inside its own report
    TGetDownload* download = Tracked(record);
    // A result arriving after End, or for a download no longer tracked or no longer checking, is
    // dropped.
    if (!download || !download->Checking || Ended)
        return;
    download->Checking = false;
    ScheduleCheck();
    const QString file = record->LocalFileName;
    if (result == TChecksumCheck::TResult::Matches) {
        Output.Event(QStringLiteral("%1: Done, its %2 checked").arg(download->Name, Options.Checksum->Name), true);
        download->Outcome = TOutcome::Done;
        return;
    }
    download->Outcome = TOutcome::Failed;
    if (result == TChecksumCheck::TResult::Unreadable) {
        Output.Error(QStringLiteral("%1: cannot check %2: %3").arg(download->Name, file, error));
        return;
    }
    // Never left under the name asked for; the next run fetches it anew.
    const QString aside = file + BadChecksumSuffix;
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0) {
        Output.Error(QStringLiteral("%1: its %2 differs, and it cannot be moved to %3: %4")
                         .arg(download->Name, Options.Checksum->Name, aside, QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    // Status and error state are saved, so the record shows the mismatch, and Finish prints the
    // expected digest and the kept name.
    record->SetStatus(StatusTexts().ChecksumMismatch);
    record->StateCode = pdsError;
    record->SaveToDatFile();
    Finish(*download, false);
}

// -o names the target itself; otherwise any name the folder gave the URL's file.
bool TGetSession::SameTarget(const TLocalDownloadinfo& record, bool handedOver) const
{
    if (!handedOver && !Options.OutputFile.isEmpty())
        return record.LocalFileName == Options.OutputFile;
    return !record.LocalFileName.isEmpty() && QFileInfo(record.LocalFileName).absolutePath() == Options.Folder;
}

TGetSession::TGetDownload* TGetSession::Track(TLocalDownloadinfo* record, bool isNew)
{
    // A download filed again reuses its entry: outcome, shown state, clock and starting bytes are
    // reset.
    if (TGetDownload* download = Tracked(record)) {
        download->Outcome = TOutcome::Running;
        download->Shown.clear();
        download->StartTick = GetTickCount();
        // Bytes already in the part file are noted, so the final rate counts only this run's
        // bytes.
        download->BytesAtStart = TDownloadSystem::BytesDownloaded(record->TempFileName());
        return download;
    }
    // A new record starts from 0 bytes; an earlier one starts from what its parts hold.
    Downloads.push_back({record, QFileInfo(record->LocalFileName).fileName(), {}, GetTickCount(),
                         isNew ? 0 : TDownloadSystem::BytesDownloaded(record->TempFileName())});
    ByRecord[record] = &Downloads.back();
    return &Downloads.back();
}

TGetSession::TGetDownload* TGetSession::Tracked(const TLocalDownloadinfo* record)
{
    // A null record is never tracked.
    const auto found = record ? ByRecord.find(record) : ByRecord.end();
    return found == ByRecord.end() ? nullptr : found->second;
}

// A done download leaves the list when RemoveSuccessfulDownloadFromList is on.
void TGetSession::Removed(TLocalDownloadinfo* record)
{
    Guarded("procedure TGetSession.Removed(LDI: TLocalDownloadinfo)", [&] {
        TGetDownload* download = Tracked(record);
        if (!download)
            return;
        // A download removed while still running is finished now, since Report can no longer reach
        // it.
        if (download->Outcome == TOutcome::Running)
            Finish(*download, record->Status() == StatusTexts().Done);
        ByRecord.erase(record);
        // The entry stays in Downloads so the summary still counts it.
        download->Record = nullptr;
        ScheduleCheck();
    });
}

void TGetSession::ScheduleCheck(TGetDownload* changed)
{
    // A null argument asks for a full pass, after which the list of changed downloads is not
    // needed; each download is listed once.
    if (!changed)
        CheckAll = true;
    else if (!CheckAll && std::find(ChangedDownloads.begin(), ChangedDownloads.end(), changed) == ChangedDownloads.end())
        ChangedDownloads.push_back(changed);
    // Many changes within one engine event lead to a single Check.
    if (CheckScheduled)
        return;
    CheckScheduled = true;
    // After the engine's event has run to its end, when the state is settled.
    Later([this] {
        CheckScheduled = false;
        Check();
    });
}

void TGetSession::Check()
{
    Guarded("procedure TGetSession.Check", [&] {
        if (Ended)
            return;
        // A long list reports only what changed: reporting all at each change would cost
        // the square of its length.
        std::vector<TGetDownload*> changed;
        changed.swap(ChangedDownloads);
        // exchange reads and clears CheckAll at once, so a ScheduleCheck during reporting
        // schedules a new pass.
        if (std::exchange(CheckAll, false)) {
            for (TGetDownload& download : Downloads)
                Report(download);
        } else {
            for (TGetDownload* download : changed)
                Report(*download);
        }
        const auto running = [&](const TGetDownload& d) {
            // After an interrupt, a download runs while its downloader still exists, i.e. until it
            // has paused; otherwise by its Outcome.
            return Interrupted ? d.Record && System->AssociatedDownloader(d.Record) : d.Outcome == TOutcome::Running;
        };
        if (std::none_of(Downloads.begin(), Downloads.end(), running))
            End();
    });
}

void TGetSession::Report(TGetDownload& download)
{
    TLocalDownloadinfo* record = download.Record;
    if (!record || download.Outcome != TOutcome::Running || download.Checking || Interrupted)
        return;
    TDownloader* downloader = System->AssociatedDownloader(record);
    const bool waiting = record->RetryTimer || record->Status() == StatusTexts().Queued;
    // With no downloader and no pending retry or queue place, the engine is done with it: status
    // Done means success, anything else failure.
    if (!downloader && !waiting)
        return Finish(download, record->Status() == StatusTexts().Done);
    ReportState(download, downloader);
}

void TGetSession::ReportState(TGetDownload& download, TDownloader* downloader)
{
    const TLocalDownloadinfo& record = *download.Record;
    // A retry state carries a "retry " prefix, so a retry of the same status as before is still
    // reported.
    const QString state = record.RetryTimer ? QStringLiteral("retry ") + record.Status() : StateOf(record.Status());
    // Only a change of state prints a line, so repeated progress events do not repeat it.
    if (state == download.Shown)
        return;
    download.Shown = state;
    if (record.RetryTimer && downloader) {
        // The retry number shown is RestartCount plus one, against the RetryTimes setting.
        Output.Error(QStringLiteral("%1: %2; retry %3 of %4 in %5 s")
                         .arg(download.Name, record.Status())
                         .arg(downloader->RestartCount + 1)
                         .arg(Read(Setting::RetryTimes))
                         .arg(record.RetryCountdown));
        return;
    }
    QString line = download.Name + QStringLiteral(": ") + state;
    if (state == StatusTexts().Downloading && record.FileSize > 0 && downloader)
        line += QStringLiteral(", %1 in %2").arg(BytesToPresentableString(record.FileSize),
                                                  PartCount(downloader->Slots.NumberOfSlots()));
    Output.Event(line, state == StatusTexts().Queued);
}

void TGetSession::Finish(TGetDownload& download, bool done)
{
    download.Outcome = done ? TOutcome::Done : TOutcome::Failed;
    const TLocalDownloadinfo& record = *download.Record;
    if (!done && record.Status() == StatusTexts().ChecksumMismatch) {
        Output.Error(QStringLiteral("%1: failed: %2: its %3 is not %4; the file is kept as %5")
                         .arg(download.Name, record.Status(), record.ExpectedChecksum.Name,
                              QString::fromLatin1(record.ExpectedChecksum.Digest.toHex()),
                              record.LocalFileName + BadChecksumSuffix));
        return;
    }
    if (!done) {
        Output.Error(QStringLiteral("%1: failed: %2").arg(download.Name, record.Status()));
        return;
    }
    // At least 1 ms, so the rate below never divides by zero.
    const uint32_t ms = std::max<uint32_t>(GetTickCount() - download.StartTick, 1);
    QString line = QStringLiteral("%1: %2, %3 in %4").arg(download.Name, record.Status(),
                                                         BytesToPresentableString(record.FileSize), Duration(ms));
    // The rate of what this run fetched, not of what earlier runs left in the parts.
    const qint64 fetched = record.FileSize - download.BytesAtStart;
    // With 10,000,000 bytes, 4,000,000 of them left by an earlier run, and 3000 ms, the rate is
    // 6,000,000 × 1000 / 3000 = 2,000,000 per second.
    if (record.FileSize > 0 && fetched > 0)
        line += QStringLiteral(" (%1/s)").arg(BytesToPresentableString(fetched * 1000 / ms));
    Output.Event(line, true);
}

void TGetSession::Interrupt()
{
    Guarded("procedure TGetSession.Interrupt", [&] {
        if (Interrupted || Ended || !System)
            return;
        Interrupted = true;
        // The queued ones first: pausing a running one would start the next in the queue.
        for (const TGetDownload& download : Downloads) {
            TLocalDownloadinfo* record = download.Record;
            if (record && download.Outcome == TOutcome::Running && record->Status() == StatusTexts().Queued)
                MarkPaused(record);
        }
        for (const TGetDownload& download : Downloads) {
            TDownloader* downloader = download.Record ? System->AssociatedDownloader(download.Record) : nullptr;
            if (!downloader)
                continue;
            // What it holds is of no use to a server that cannot continue it.
            if ((downloader->ResumeSupport == 1 || download.Record->ResumeOff) && downloader->TransferCount() > 0)
                StartOver.append(download.Name);
            downloader->Pause();
        }
        // Check ends the session once every downloader has gone; the timer ends it anyway after
        // PauseWaitMs.
        InterruptTimer.start();
        ScheduleCheck();
    });
}

void TGetSession::End()
{
    if (Ended)
        return;
    Ended = true;
    TimeOutTimer.stop();
    Output.RunningFigures = nullptr;
    int done = 0, failed = 0, paused = 0;
    for (const TGetDownload& download : Downloads) {
        // Entries still Running are counted as paused; without an interrupt End runs only when
        // none are.
        done += download.Outcome == TOutcome::Done;
        failed += download.Outcome == TOutcome::Failed;
        paused += download.Outcome == TOutcome::Running;
    }
    const int total = int(Downloads.size());
    if (Interrupted) {
        QString summary = QStringLiteral("Interrupted: %1 of %2 downloads paused; run the same command again to resume")
                              .arg(paused)
                              .arg(total);
        if (!StartOver.isEmpty())
            summary += QStringLiteral(" (their server cannot resume, so these start over: %1)").arg(StartOver.join(", "));
        Output.Summary(summary);
        // The interrupted summary replaces the done/failed counts, and the status tells an
        // interrupt apart from success or failure.
        return Loop.exit(InterruptedExitStatus);
    }
    QString summary = QStringLiteral("%1 of %2 downloads done").arg(done).arg(total);
    if (failed > 0)
        summary += QStringLiteral(", %1 failed").arg(failed);
    Output.Summary(summary);
    // Exit 1 when any download failed, else 0.
    Loop.exit(failed > 0 ? 1 : 0);
}

std::vector<TProgressFigures> TGetSession::Figures() const
{
    std::vector<TProgressFigures> figures;
    Guarded("function TGetSession.Figures", [&] {
        for (const TGetDownload& download : Downloads) {
            const TLocalDownloadinfo* record = download.Record;
            TDownloader* downloader = record && download.Outcome == TOutcome::Running
                                          ? System->AssociatedDownloader(record)
                                          : nullptr;
            if (!downloader)
                continue;
            TProgressFigures f;
            f.Name = download.Name;
            // A Downloading status leaves Status empty; a pending retry shows its countdown.
            if (record->RetryTimer)
                f.Status = QStringLiteral("%1, retry in %2 s").arg(record->Status()).arg(record->RetryCountdown);
            else if (record->Status() != StatusTexts().Downloading)
                f.Status = record->Status();
            f.Done = downloader->TransferCount();
            f.Size = record->FileSize;
            f.Speed = SpeedText(*downloader);
            f.TimeLeft = downloader->TimeLeft();
            f.Parts = downloader->Slots.NumberOfSlots();
            f.ReceivingParts = ReceivingParts(*downloader);
            figures.push_back(f);
        }
    });
    return figures;
}

void TGetSession::ShowAuthWindow(const TAuthRequest& request)
{
    Guarded("procedure TGetSession.ShowAuthWindow(Request: TAuthRequest)", [&] {
        const TUrl& url = request.Url();
        // Answered later, outside the engine's report of the 401. The engine fails a
        // slot that is refused again after an answer, so each answer is tried once.
        if (!url.User.isEmpty())
            return Later([request, user = url.User, pass = url.Password] { request.Answer(user, pass); });
        // With no terminal on standard input and standard error, nobody can answer, so the request
        // is cancelled outside the engine's report.
        if (!TCredentialsPrompt::Available())
            return Later([request] { request.Cancel(); });
        if (!Prompt) {
            Prompt = std::make_unique<TCredentialsPrompt>();
            // Progress output is suspended while the prompt holds the terminal and resumed when it
            // gives it back.
            Prompt->OnBegin = [this] { Output.Suspend(); };
            Prompt->OnEnd = [this] { Output.Resume(); };
        }
        Prompt->Ask(request);
    });
}

void TGetSession::Later(std::function<void()> call)
{
    // Zero-delay single shot on Context: runs after the current event, and never once Context is
    // destroyed.
    QTimer::singleShot(0, &Context, std::move(call));
}
