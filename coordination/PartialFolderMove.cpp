/*
 * Moves the partial-download files from one folder to another as a single unit. Files are grouped
 * per download around its record file. Each file is renamed without replacing anything, or copied
 * and synced when the rename crosses file systems, and any failure undoes the moves made so far in
 * reverse order. Only after every file has its new place are both folders synced and the originals
 * of the copies removed. MovePartialDownloadsFolder refuses while downloaders are active, then
 * repoints the records that lived in the old folder and stores the new folder setting.
 */
#include "coordination/PartialFolderMove.h"

#include "coordination/DownloadSystem.h"
#include "engine/FileSteps.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "ui/translation/Translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Passed to CopyRange as its chunk size; the 1 MiB buffer below is allocated once per move and
// shared by all of its copies.
constexpr qint64 CopyChunkBytes = qint64(8) << 20;
constexpr size_t CopyBufferBytes = size_t(1) << 20;

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// "text: reason", the reason in the system's words.
QString Failure(const QString& text, int error)
{
    return text + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// A rename that never replaces an existing file; 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    // With RENAME_NOREPLACE the call fails with EEXIST when the target exists, so an existing file
    // is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only EINVAL and ENOSYS mean the flag is unsupported; any other error, EXDEV included, is
    // returned to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: look first, then rename.
    struct stat existing {};
    // lstat counts even a dangling link at the target as an existing file.
    if (::lstat(to.c_str(), &existing) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies from into the new file to (never over an existing one) with from's mode and
// syncs it; a failed copy leaves no file at to. 0 or the errno.
int CopySynced(const std::string& from, const std::string& to, std::vector<char>& buffer)
{
    TFileHandle source = TFileHandle::Open(from, O_RDONLY);
    if (!source.IsOpen())
        return errno;
    struct stat status {};
    if (::fstat(source.Get(), &status) != 0)
        return errno;
    // O_EXCL keeps the copy from opening an existing file, and the mode is masked to the
    // permission bits.
    TFileHandle target = TFileHandle::Open(to, O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 07777);
    if (!target.IsOpen())
        return errno;
    int error = CopyRange(source.Get(), 0, target.Get(), 0, status.st_size, CopyChunkBytes, buffer, {}).Error;
    // The copy is synced before Commit may delete the original.
    if (error == 0 && ::fsync(target.Get()) != 0)
        error = errno;
    // An error from close is kept only if nothing failed before it.
    if (const int closed = target.Close(); error == 0)
        error = closed;
    if (error != 0)
        ::unlink(to.c_str());
    return error;
}

struct TMovedFile {
    std::string From, To;
    // Tells RollBack and Commit whether to delete the copy or the original, or to rename the file
    // back.
    bool Copied; // the original is still at From until the move commits
};

// The files of each download in oldFolder: the record file's base name -> its files,
// the record file last. A file belongs to the longest base it starts with plus ".".
QList<QStringList> DownloadFileGroups(const QDir& folder)
{
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QHash<QString, int> groupOf;
    QList<QStringList> groups;
    for (const QString& name : names) {
        // The size check skips a file named only ".dat", which would give an empty base.
        if (name.endsWith(QStringLiteral(".dat")) && name.size() > 4) {
            groupOf.insert(name.chopped(4), int(groups.size()));
            groups.append(QStringList());
        }
    }
    for (const QString& name : names) {
        // Tries the bases from right to left: "a.zip.0" tries "a.zip" and then "a", so the longest
        // base that has a record file wins. A file that matches no base is not moved.
        for (qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0; dot = name.lastIndexOf(QLatin1Char('.'), dot - 1)) {
            const auto group = groupOf.constFind(name.left(dot));
            if (group == groupOf.cend())
                continue;
            QStringList& files = groups[*group];
            // Other files are prepended, so each group's record file ends up last and is the last
            // of its download to move.
            if (name.mid(dot) == QStringLiteral(".dat"))
                files.append(name);
            else
                files.prepend(name);
            break;
        }
    }
    return groups;
}

class TFolderMove {
public:
    TFolderMove(const QString& from, const QString& to, const TBeforeFileMove& beforeFile)
        : From(from), To(to), BeforeFile(beforeFile), Buffer(CopyBufferBytes) {}

    TFolderMoveResult Run()
    {
        TFolderMoveResult result;
        // The same folder, even under another spelling, needs no work and is reported as moved
        // with no files counted.
        if (SameFolder(From.absolutePath(), To.absolutePath())) {
            result.Moved = true;
            return result;
        }
        const QList<QStringList> groups = DownloadFileGroups(From);
        if (!QDir().mkpath(To.absolutePath())) {
            result.Error = Translate(QStringLiteral("Could not create the folder")) + QStringLiteral(" ") + To.absolutePath();
            return result;
        }
        for (const QStringList& files : groups) {
            for (const QString& name : files) {
                // The first failure undoes every move made so far, in every group, and returns
                // with the error that MoveOne set.
                if (!MoveOne(name, result.Error)) {
                    RollBack();
                    return result;
                }
            }
        }
        Commit();
        result.Moved = true;
        result.Files = int(Moved.size());
        return result;
    }

private:
    bool MoveOne(const QString& name, QString& error)
    {
        const QString source = From.filePath(name), target = To.filePath(name);
        if (BeforeFile)
            BeforeFile(source);
        const std::string from = Native(source), to = Native(target);
        int failed = RenameNoReplace(from, to);
        if (failed == 0) {
            Moved.push_back({from, to, false});
            return true;
        }
        // EXDEV means the folders are on different file systems; the file is copied instead, and
        // its original stays until Commit.
        if (failed == EXDEV) {
            failed = CopySynced(from, to, Buffer);
            if (failed == 0) {
                Moved.push_back({from, to, true});
                return true;
            }
        }
        error = Failure(Translate(QStringLiteral("Could not move")) + QStringLiteral(" ") + source
                            + QStringLiteral(" ") + Translate(QStringLiteral("to")) + QStringLiteral(" ") + target,
                        failed);
        return false;
    }

    // Renamed files go back; copies go, their originals never left.
    void RollBack()
    {
        for (auto moved = Moved.rbegin(); moved != Moved.rend(); ++moved) {
            // Undoes the moves newest first; a copy is deleted, a rename is reversed without
            // replacing anything, and an error is logged while the undo goes on.
            const int error = moved->Copied ? RemoveFile(moved->To) : RenameNoReplace(moved->To, moved->From);
            if (error != 0)
                LogError("procedure MoveDownloadFiles (roll back)", std::strerror(error));
        }
        Moved.clear();
    }

    // Every file has its place in the new folder: the renames are made durable, then
    // the originals of the copies go, each download's record file last.
    void Commit()
    {
        // The new folder is synced before any original is deleted, so the only copy of a file is
        // never in a folder whose entries are not yet durable.
        SyncFolder(Native(To.absolutePath()));
        for (const TMovedFile& moved : Moved) {
            if (!moved.Copied)
                continue;
            if (const int error = RemoveFile(moved.From); error != 0)
                LogError("procedure MoveDownloadFiles (remove original)", std::strerror(error));
        }
        SyncFolder(Native(From.absolutePath()));
    }

    QDir From, To;
    // Held by reference, so the caller's function must outlive Run.
    const TBeforeFileMove& BeforeFile;
    std::vector<TMovedFile> Moved;
    std::vector<char> Buffer;
};
}

bool SameFolder(const QString& a, const QString& b)
{
    // Cleaned absolute paths are compared first. The fallback resolves links, and an empty
    // canonical path, as for a missing folder, never counts as a match.
    const QString left = QDir::cleanPath(QDir(a).absolutePath()), right = QDir::cleanPath(QDir(b).absolutePath());
    if (left == right)
        return true;
    const QString canonicalLeft = QFileInfo(left).canonicalFilePath();
    return !canonicalLeft.isEmpty() && canonicalLeft == QFileInfo(right).canonicalFilePath();
}

TFolderMoveResult MoveDownloadFiles(const QString& oldFolder, const QString& newFolder, const TBeforeFileMove& beforeFile)
{
    TFolderMoveResult result;
    // The message is set in advance and stays if the guarded call ends without assigning result.
    result.Error = Translate(QStringLiteral("Could not move the partial downloads."));
    Guarded("function MoveDownloadFiles(OldFolder, NewFolder: string): TFolderMoveResult",
            [&] { result = TFolderMove(oldFolder, newFolder, beforeFile).Run(); });
    return result;
}

TFolderMoveResult MovePartialDownloadsFolder(TDownloadSystem& system, const QString& newFolder,
                                             const TBeforeFileMove& beforeFile)
{
    TFolderMoveResult result;
    Guarded("function MovePartialDownloadsFolder(NewFolder: string): TFolderMoveResult", [&] {
        // Moving files while downloaders hold them open is refused before anything is touched.
        if (!system.ActiveDownloaders().isEmpty()) {
            result.Error = Translate(QStringLiteral("You have downloads in progress. Pause them first!"));
            return;
        }
        const QString oldFolder = Read(Setting::PartialDownloadsDirectory);
        result = MoveDownloadFiles(oldFolder, newFolder, beforeFile);
        if (!result.Moved)
            return;
        const QString target = WithTrailingBackslash(QDir(newFolder).absolutePath());
        for (TLocalDownloadinfo* record : system.Records()) {
            const QFileInfo temp(record->TempFileName());
            // Only records whose temporary file is in the old folder are repointed, with
            // SameFolder matching differently spelled paths.
            if (!record->TempFileName().isEmpty() && SameFolder(temp.path(), oldFolder))
                record->SetTempFileName(target + temp.fileName());
        }
        // The setting changes only after a successful move, so a failed move leaves both the
        // records and the setting pointing at the old folder.
        Write(Setting::PartialDownloadsDirectory, newFolder);
    });
    return result;
}
