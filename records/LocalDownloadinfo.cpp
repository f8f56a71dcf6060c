/*
 * Holds one download's state and writes it to a ".dat" record beside its temporary file. A new
 * record is saved without syncing while young, and such unsynced or pending-save records join a
 * main-thread list. SettleAll walks that list, writes pending saves and asks GroupSync to sync
 * records that are no longer young. WhenDurable passes GroupSync a shared pointer to the record,
 * which the destructor clears, so a callback that arrives after the record is gone does nothing.
 */
#include "records/LocalDownloadinfo.h"

#include "platform/base/Guard.h"
#include "platform/ini/GroupSync.h"
#include "platform/ini/IniFile.h"
#include "records/Category.h"
#include "records/CategoryList.h"
#include "records/GeneralFunctions.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "records/StoredRecord.h"
#include "records/StoredValidators.h"
#include "ui/translation/Translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {
// How long a new download's record is written without syncing.
constexpr uint32_t YoungMs = 1000;
// How long a new record that waits to run stays unsynced: a power cut loses no queued
// download added more than this long ago.
constexpr uint32_t QueuedYoungMs = 10'000;

// The records SettleAll steps through (all live on the main thread).
std::vector<TLocalDownloadinfo*>& UnsettledRecords()
{
    // Entries leave through SettleAll or the destructor, so no freed record stays listed.
    static std::vector<TLocalDownloadinfo*> records;
    return records;
}
}

TLocalDownloadinfo::TLocalDownloadinfo(std::unique_ptr<TUrl> url, const QString& tempFileName)
    : URL(std::move(url))
{
    Guarded("constructor TLocalDownloadinfo.Create(Url: TUrl; TempFileName: string)", [&] {
        // An empty name draws a fresh one in the partial downloads folder; if drawing fails, the
        // name stays empty and no record is loaded.
        m_tempFileName = tempFileName.isEmpty() ? GetTempFileName(Read(Setting::PartialDownloadsDirectory))
                                                : tempFileName;
        LastActivity = Created = Now();
        // A fresh name has no record file yet, so nothing durable that an unsynced
        // rewrite could put at risk.
        m_young = tempFileName.isEmpty();
        // The young window starts at 10 s; StartsRunning resets it to 1 s from that moment.
        m_youngUntil = GetTickCount() + QueuedYoungMs;
        if (!m_tempFileName.isEmpty())
            LoadFromDatFile();
    });
}

TLocalDownloadinfo::~TLocalDownloadinfo()
{
    // Clears the pointer shared with pending sync callbacks so they see the record gone.
    if (m_self)
        *m_self = nullptr;
    if (m_listed)
        std::erase(UnsettledRecords(), this);
}

void TLocalDownloadinfo::SetTempFileName(const QString& tempFileName)
{
    m_tempFileName = tempFileName;
    // The cached file belongs to the old name; the next save opens one for the new name.
    m_datFile.reset();
}

QString TLocalDownloadinfo::DatFileName() const
{
    return m_tempFileName + QStringLiteral(".dat");
}

void TLocalDownloadinfo::LoadFromDatFile()
{
    m_datFile = std::make_unique<TIniFile>(DatFileName());
    const TIniContent& content = m_datFile->Content();
    const TStoredRecord stored = ReadStoredRecord(content);
    // An empty stored URL keeps the one passed to the constructor.
    if (!stored.Url.isEmpty())
        URL = std::make_unique<TUrl>(stored.Url);
    LocalFileName = stored.LocalFileName;
    const QString status = Translate(stored.Status);
    // A stored combining status comes back as Paused, and StateCode is derived from that.
    SetStatus(status == StatusTexts().CombiningFiles ? StatusTexts().Paused : status);
    StateCode = StatusToStateCode(m_status);
    FileSize = stored.FileSize;
    NumOfParts = stored.NumOfParts;
    // An unknown category name gives no category.
    Category = stored.Category.isEmpty() ? nullptr : CategoryList().GetByName(stored.Category);
    const TDateTime now = Now();
    // Times missing from the record default to now.
    LastActivity = stored.LastActivity.value_or(now);
    Created = stored.Created.value_or(now);
    Description = stored.Description;
    RemoteValidators = ReadStoredValidators(content);
    ResumeOff = stored.ResumeOff;
    Browser = ReadStoredBrowserRequest(content, URL.get());
    RetryTimer = nullptr;
}

void TLocalDownloadinfo::SetStatus(const QString& value)
{
    Guarded("procedure TLocalDownloadinfo.SetStatus(Value: string)", [&] {
        const TStatusTexts& texts = StatusTexts();
        // LastActivity is stamped only when leaving one of these three statuses for another:
        // Downloading to Paused stamps it, Paused to Downloading does not.
        const bool active = m_status == texts.Downloading || m_status == texts.ContactingHost
            || m_status == texts.GettingFileInfo;
        if (active && value != m_status)
            LastActivity = Now();
        m_status = value;
    });
}

bool TLocalDownloadinfo::SaveToDatFile() const
{
    bool saved = false;
    Guarded("procedure TLocalDownloadinfo.SaveToDatFile", [&] {
        if (m_tempFileName.isEmpty())
            return;
        const TStoredRecord stored{URL ? URL->Url : QString(), LocalFileName, StatusToRecordText(m_status),
                                   FileSize, NumOfParts, Category ? Category->Name() : QString(),
                                   LastActivity, Created, Description, ResumeOff};
        if (!m_datFile)
            m_datFile = std::make_unique<TIniFile>(DatFileName());
        TIniFile& file = *m_datFile;
        // Read again before writing, so the validator count and browser request are taken from
        // what is on disk.
        file.Refresh();
        TIniFile::Values values = StoredRecordValues(stored);
        AppendStoredValidators(values, RemoteValidators, StoredValidatorCount(file.Content()));
        // A done download needs no session of the user's any more.
        AppendStoredBrowserRequest(values, m_status == StatusTexts().Done ? nullptr : Browser.get(), file.Content());
        const TFileSync sync = Young() ? TFileSync::None : TFileSync::Content;
        saved = file.WriteStrings(RecordFileSection(), values, sync);
        if (!saved)
            return;
        // Cleared only after a successful write, so a failed save stays pending and SettleAll
        // tries again.
        m_savePending = false;
        if (sync == TFileSync::None) {
            m_unsynced = true;
            // The counter lets Synced tell whether an unsynced save happened after the sync was
            // requested.
            ++m_unsyncedSaves;
        }
        Unsettle();
    });
    return saved;
}

bool TLocalDownloadinfo::Young() const
{
    // Casting the difference to int32_t keeps the test right across GetTickCount wraparound; once
    // false, young stays false.
    if (m_young && int32_t(GetTickCount() - m_youngUntil) >= 0)
        m_young = false;
    return m_young;
}

void TLocalDownloadinfo::StartsRunning()
{
    if (Young())
        m_youngUntil = GetTickCount() + YoungMs;
}

void TLocalDownloadinfo::Unsettle() const
{
    if (m_listed || Settled())
        return;
    UnsettledRecords().push_back(const_cast<TLocalDownloadinfo*>(this));
    m_listed = true;
}

void TLocalDownloadinfo::SaveSoon()
{
    m_savePending = true;
    Unsettle();
}

bool TLocalDownloadinfo::SavePending()
{
    // True when nothing is pending, otherwise the save's result.
    return !m_savePending || SaveToDatFile();
}

void TLocalDownloadinfo::SaveStart()
{
    // Computed once, from the status texts in effect at the first call.
    static const QString queued = StatusToRecordText(StatusTexts().Queued);
    // A record whose file still says queued is saved through SaveSoon; any other is written at
    // once.
    if (m_datFile && m_datFile->ReadString(RecordFileSection(), QStringLiteral("Status"), {}) == queued)
        SaveSoon();
    else
        SaveToDatFile();
}

void TLocalDownloadinfo::WhenDurable(const QStringList& folders, std::function<void(bool ok)> done)
{
    // Made once and reused by every later request.
    if (!m_self)
        m_self = std::make_shared<TLocalDownloadinfo*>(this);
    QStringList all = folders;
    // The record's own folder is synced first, along with the folders given.
    all.prepend(QFileInfo(m_tempFileName).path());
    m_syncRequested = true;
    // The save count captured here is what Synced compares against when the pass ends.
    GroupSync().Request(all, [self = m_self, saves = m_unsyncedSaves, folders, done = std::move(done)](bool ok) {
        TLocalDownloadinfo* record = *self;
        if (!record)
            return; // whoever waited went with it
        record->Synced(saves, ok);
        // Saved again without syncing while the pass ran: that content must be covered too.
        if (ok && record->m_unsynced && done)
            return record->WhenDurable(folders, std::move(done));
        if (done)
            done(ok);
    });
}

void TLocalDownloadinfo::Synced(int unsyncedSaves, bool ok)
{
    m_syncRequested = false;
    if (!ok)
        return; // SettleAll asks again
    // Durable content is never again replaced by an unsynced one.
    m_young = false;
    // If a save was made without syncing during the pass, the count has moved, say from 3 to 4,
    // and the record stays unsynced.
    if (m_unsyncedSaves == unsyncedSaves)
        m_unsynced = false;
}

void TLocalDownloadinfo::SettleAll()
{
    Guarded("procedure TLocalDownloadinfo.SettleAll", [&] {
        std::vector<TLocalDownloadinfo*>& records = UnsettledRecords();
        // A save may list a record anew: step through those listed now.
        const std::vector<TLocalDownloadinfo*> now = records;
        for (TLocalDownloadinfo* record : now) {
            record->SavePending();
            // A sync is requested only once the record is no longer young, has unsynced content
            // and has no request already running.
            if (record->m_unsynced && !record->m_syncRequested && !record->Young())
                record->WhenDurable({}, {});
        }
        std::erase_if(records, [](TLocalDownloadinfo* record) {
            // m_listed is recomputed for each record, so a record still unsettled stays listed.
            record->m_listed = !record->Settled();
            return !record->m_listed;
        });
    });
}

bool TLocalDownloadinfo::DeleteDatFile() const
{
    bool deleted = false;
    Guarded("procedure TLocalDownloadinfo.DeleteDatFile", [&] {
        if (!m_tempFileName.isEmpty())
            deleted = QFile::remove(DatFileName());
    });
    return deleted;
}

void TLocalDownloadinfo::DeletePartFiles() const
{
    const QFileInfo base(m_tempFileName);
    // A name with an empty file part, such as one ending in a slash, deletes nothing.
    if (!base.fileName().isEmpty())
        DeletePartFiles(SortedFileNames(base.path()));
}

void TLocalDownloadinfo::DeletePartFiles(const QStringList& sortedFolderNames) const
{
    Guarded("procedure TLocalDownloadinfo.DeletePartFiles", [&] {
        // Without a name the prefix would be "." and take any file of the folder.
        const QFileInfo base(m_tempFileName);
        if (m_tempFileName.isEmpty() || base.fileName().isEmpty())
            return;
        const QString prefix = base.fileName() + QLatin1Char('.');
        const QString recordFile = prefix + QStringLiteral("dat");
        const QDir folder = base.dir();
        // In a sorted list, names starting with the prefix follow one another from lower_bound.
        // With prefix "AB12.", "AB12.0" and "AB12.1" are removed, while "AB12" sorts before the
        // range and "AB12.dat" is skipped.
        auto name = std::lower_bound(sortedFolderNames.begin(), sortedFolderNames.end(), prefix);
        for (; name != sortedFolderNames.end() && name->startsWith(prefix); ++name) {
            if (*name != recordFile)
                QFile::remove(folder.filePath(*name));
        }
    });
}

QStringList SortedFileNames(const QString& folder)
{
    QStringList names;
    Guarded("function SortedFileNames(Folder: string): TStringList", [&] {
        // Listed unsorted, then sorted with QString's operator<, the same order lower_bound in
        // DeletePartFiles relies on.
        names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        std::sort(names.begin(), names.end());
    });
    return names;
}
