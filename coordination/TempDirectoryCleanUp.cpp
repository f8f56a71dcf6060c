/*
 * Tidies the partial-downloads folder at start-up in a fixed order: hopeless records are removed
 * first, then matching files are deleted, then the list is refreshed. Records with an associated
 * downloader are never removed. Only file names matching one of two patterns are deleted, and a
 * part file is kept while any name in the folder or any record still held gives its record file.
 */
#include "coordination/TempDirectoryCleanUp.h"

#include "coordination/DownloadSystem.h"
#include "coordination/PartFileSizes.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {
const QRegularExpression PartFilePattern(QStringLiteral("^([0-9A-Y]{8})\\.[0-9]+$"));
const QRegularExpression AtomicWritePattern(QStringLiteral("^[0-9A-Y]{8}\\.dat\\.tmp-[0-9A-Za-z]{6}$"));

bool IsDone(const TLocalDownloadinfo* record)
{
    return record->Status() == StatusTexts().Done;
}

// Of two records saving to one file, the one to let go; none when both are done.
TLocalDownloadinfo* Loser(TLocalDownloadinfo* kept, TLocalDownloadinfo* other, TPartFileSizeCache& sizes)
{
    if (IsDone(kept))
        return IsDone(other) ? nullptr : other;
    if (IsDone(other))
        return kept;
    // Both are unfinished: the one with more bytes downloaded by the part-file sizes stays. On a
    // tie other is let go, so the first record found keeps the file.
    return sizes.BytesDownloaded(other->TempFileName()) > sizes.BytesDownloaded(kept->TempFileName()) ? kept : other;
}

void RemoveHopelessRecords(TDownloadSystem& system)
{
    const bool removeMissing = Read(Setting::RemoveUnexistingFilesFromList);
    QHash<QString, TLocalDownloadinfo*> owners;
    TPartFileSizeCache sizes; // the folder is listed once, not per duplicate
    TLDIList hopeless;
    for (TLocalDownloadinfo* record : system.Records()) {
        if (system.AssociatedDownloader(record))
            continue;
        // These records are removed without entering the ownership table, so they never displace
        // an owner.
        if (record->LocalFileName.isEmpty() || (removeMissing && IsDone(record) && !QFileInfo::exists(record->LocalFileName))) {
            hopeless.Add(record);
            continue;
        }
        // A reference into the hash: an empty slot means this is the first record seen saving to
        // this file, and it becomes the owner.
        TLocalDownloadinfo*& owner = owners[record->LocalFileName];
        if (!owner) {
            owner = record;
            continue;
        }
        TLocalDownloadinfo* loser = Loser(owner, record, sizes);
        if (!loser)
            continue;
        // When the owner loses, the newcomer takes its slot, so later duplicates are compared
        // against the survivor.
        if (loser == owner)
            owner = record;
        hopeless.Add(loser);
    }
    system.RemoveDownloads(hopeless, false);
}

void DeleteOrphanedFiles(const TDownloadSystem& system, const QDateTime& lockTakenAt)
{
    const QDir folder(WithTrailingBackslash(Read(Setting::PartialDownloadsDirectory)));
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // Holds every file in the folder plus each record's record-file name: ABCDEFGH.3 survives
    // while ABCDEFGH.dat is listed or named by a record.
    QSet<QString> recordFiles;
    for (const QFileInfo& entry : entries)
        recordFiles.insert(entry.fileName());
    for (const TLocalDownloadinfo* record : system.Records())
        recordFiles.insert(QFileInfo(record->DatFileName()).fileName());
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QRegularExpressionMatch part = PartFilePattern.match(name);
        const bool orphanedPart = part.hasMatch() && !recordFiles.contains(part.captured(1) + QStringLiteral(".dat"));
        // A temporary twin is deleted only when last modified before lockTakenAt, so one written
        // after this process took the lock is left alone.
        const bool staleWrite = AtomicWritePattern.match(name).hasMatch() && entry.lastModified() < lockTakenAt;
        if (orphanedPart || staleWrite)
            QFile::remove(entry.filePath());
    }
}
}

void CleanUpTempDirectory(TDownloadSystem& system, const QDateTime& lockTakenAt)
{
    Guarded("procedure TForm_Main.CleanUpTempDirectory", [&] {
        RemoveHopelessRecords(system);
        DeleteOrphanedFiles(system, lockTakenAt);
        system.RefreshList();
    });
}
