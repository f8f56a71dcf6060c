#pragma once
#include "platform/base/Clock.h"
#include "records/BrowserRequest.h"
#include "records/Checksum.h"
#include "records/DownloadState.h"
#include "records/RemoteValidators.h"
#include "records/Url.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class TCategory;
class TIniFile;

// The persistent record of one download: what must survive a restart. It lives in
// TempFileName + ".dat" in the partial-downloads folder, next to the part files
// TempFileName + "." + start byte.
class TLocalDownloadinfo {
public:
    // A new download: url and no temporary name (a fresh one is drawn in the
    // partial-downloads folder). A stored one: no url and the record file's name
    // without ".dat". Either way the record file is read; a missing file or key
    // leaves the defaults, an unusable value too. A record stored while combining
    // files comes back paused: joining runs again when it is resumed.
    explicit TLocalDownloadinfo(std::unique_ptr<TUrl> url, const QString& tempFileName = QString());
    TLocalDownloadinfo(const TLocalDownloadinfo&) = delete;
    TLocalDownloadinfo& operator=(const TLocalDownloadinfo&) = delete;
    ~TLocalDownloadinfo();

    // The translated status text, or any other text (a combining progress, a
    // server's reason phrase).
    const QString& Status() const { return m_status; }
    // Leaving "Downloading", "Contacting host" or "Getting file info" for another
    // text marks the moment as LastActivity. Changes neither StateCode nor the file.
    void SetStatus(const QString& value);

    // Writes every stored field in one atomic rewrite of the record file (created
    // owner-only). Line breaks and NULs in texts are written as blanks. False when
    // it cannot be written; the old file then stays as it was. A kill at any moment
    // leaves the old or the new content. A new download's record is written without
    // syncing during the first second it runs (most small files are done by then), or
    // while it waits in the queue for up to ten seconds, and synced
    // within the 100 ms after it (SettleAll); from then on every rewrite is synced
    // before it replaces the file, so a power cut leaves the old or the new content.
    bool SaveToDatFile() const;
    // Saves at the next 100 ms update instead of now, once for any number of changes:
    // for the changes that resume rebuilds from the part files when a crash lost them.
    void SaveSoon();
    // Does a SaveSoon still to do. False when that save failed.
    bool SavePending();
    // The download starts: saved now, or soon when its file holds it as queued ("Queued"
    // comes back paused after a crash just like a running download, and nothing else
    // of the file changes when a queued download starts).
    void SaveStart();
    // Runs done(ok) from the event loop once the last save survives a power cut, with
    // what was written into the folders given (the downloaded file's), in a sync pass
    // shared with other records (GroupSync).
    void WhenDurable(const QStringList& folders, std::function<void(bool ok)> done);
    // The download begins to run: a new record's unsynced first second counts from now,
    // not from its creation, so one that waited in the queue is not synced for each save.
    void StartsRunning();
    // The 100 ms step of every record with a SaveSoon or an unsynced file: the pending
    // saves are done, and a record unsynced for more than a second is synced.
    static void SettleAll();
    bool DeleteDatFile() const;
    // Deletes every file TempFileName + ".*" but the record file itself.
    void DeletePartFiles() const;
    // The same from the sorted names of the record's folder (SortedFileNames), listed
    // beforehand: removing many records lists their folder once.
    void DeletePartFiles(const QStringList& sortedFolderNames) const;

    const QString& TempFileName() const { return m_tempFileName; }
    // The record's files now live under this name (the partial-downloads folder moved).
    void SetTempFileName(const QString& tempFileName);
    QString DatFileName() const;

    TPartDownloaderState StateCode = pdsContactingHost;
    std::unique_ptr<TUrl> URL;       // may be none
    QString LocalFileName;           // empty until chosen
    QTimer* RetryTimer = nullptr;    // owned by the download system
    int RetryCountdown = 0;          // seconds
    qint64 FileSize = 0;             // 0 not known yet, -1 the server gave none
    int NumOfParts = -1;             // -1 never split
    TCategory* Category = nullptr;   // not owned
    TDateTime LastActivity = 0;
    TDateTime Created = 0;
    QString Description;
    // The validators of the answers the part files were filled from, per server; the
    // downloader compares each new answer with its server's entry.
    THostValidatorList RemoteValidators;
    // What the joined file must hash to; not stored, the check belongs to the run that
    // asked for it (`corvane get --checksum`).
    TChecksum ExpectedChecksum;
    // The download no longer resumes: it is fetched from byte 0 in one piece from its own
    // URL whenever it starts, because its parts could not be continued safely.
    bool ResumeOff = false;
    // What the browser handed over with the URL (cookies, referrer, ...); none for a
    // download from anywhere else. Shared with the part downloaders that send it.
    std::shared_ptr<const TBrowserRequest> Browser;

private:
    void LoadFromDatFile();
    void Unsettle() const;
    void Synced(int unsyncedSaves, bool ok);
    bool Settled() const { return !m_savePending && !m_unsynced; }
    // Whether the record file may still be written without syncing.
    bool Young() const;


    QString m_status;
    QString m_tempFileName;
    // The record file as last read or saved, kept so a save need not read it again.
    mutable std::unique_ptr<TIniFile> m_datFile;
    mutable bool m_savePending = false;
    mutable bool m_listed = false; // in the list SettleAll steps through
    // The record file holds content no sync has covered yet, written m_unsyncedSaves
    // None-synced saves so far (a sync pass covers those before its request).
    mutable bool m_unsynced = false;
    mutable int m_unsyncedSaves = 0;
    bool m_syncRequested = false;
    // A new download's record file is written without syncing until this tick (while
    // it waits in the queue, for longer: until it runs, within a limit).
    uint32_t m_youngUntil = 0;
    mutable bool m_young = false;
    // Points at the record while it lives; what waits for a sync holds a copy.
    std::shared_ptr<TLocalDownloadinfo*> m_self;
};

// The names of the files in a folder (hidden ones too), sorted.
QStringList SortedFileNames(const QString& folder);
