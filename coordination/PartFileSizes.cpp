/*
 * Sums a download's part-file bytes from a single directory listing. The constructor records the
 * name and size of each non-directory file in a folder, optionally only the names starting with a
 * base name plus a dot, and sorts them by name. BytesOf then walks the contiguous run of names
 * that carry one download's prefix. The cache keeps one full listing per folder, so many downloads
 * sharing a folder are measured from one scan, while PartFileBytes builds a narrowed listing for a
 * single download.
 */
#include "coordination/PartFileSizes.h"

#include "engine/PartJoin.h"
#include "platform/base/Guard.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Keeps the trailing slash: "/tmp/a.zip" gives "/tmp/", and a name without a slash gives "",
// because lastIndexOf returns -1 and -1 + 1 is 0.
QString FolderPart(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A name is excluded wherever ".dat" occurs in it, not only when it ends the name.
bool Counted(const QString& name)
{
    return !name.contains(QLatin1String(".dat"));
}
}

TPartFileSizes::TPartFileSizes(const QString& folder, const QString& baseName) : Folder(folder)
{
    Guarded("constructor TPartFileSizes.Create(Folder: string)", [&] {
        // An empty folder, as FolderPart returns for a bare file name, is read as the current
        // directory.
        const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
        const QByteArray prefix = baseName.isEmpty() ? QByteArray() : QFile::encodeName(baseName + QLatin1Char('.'));
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            // The prefix is compared on the raw bytes before decoding, so names of other downloads
            // are skipped cheaply.
            if (!prefix.isEmpty() && !QByteArrayView(entry->d_name).startsWith(prefix))
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            if (!Counted(name) || name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            // Only names that can be counted are looked at; a link counts with its target.
            struct stat info {};
            // With flags 0, fstatat follows links; when the stat fails, the name is still kept,
            // with size 0.
            if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0) {
                Files.emplace_back(name, 0); // a dangling link
                continue;
            }
            if (!S_ISDIR(info.st_mode))
                Files.emplace_back(name, qint64(info.st_size));
        }
        ::closedir(dir);
        // Sorting by name lets BytesOf find a download's run of names with a single lower_bound.
        std::sort(Files.begin(), Files.end());
    });
}

qint64 TPartFileSizes::BytesOf(const QString& baseName) const
{
    if (baseName.isEmpty())
        return 0;
    const QString prefix = baseName + QLatin1Char('.');
    qint64 bytes = 0, zero = 0;
    qint64 nextStart = std::numeric_limits<qint64>::max(); // of the part after ".0"
    // Every name that starts with the prefix sorts at or after it, and contiguously, so the loop
    // can stop at the first name that does not match.
    auto file = std::lower_bound(Files.begin(), Files.end(), prefix,
                                 [](const std::pair<QString, qint64>& entry, const QString& key) { return entry.first < key; });
    for (; file != Files.end() && file->first.startsWith(prefix); ++file) {
        const QStringView suffix = QStringView(file->first).mid(prefix.size());
        bool number = false;
        // A numeric suffix is the start of that part: with ".0" of 3 MiB and ".1048576" of 2 MiB,
        // nextStart becomes 1048576.
        const qint64 start = suffix.toLongLong(&number);
        if (suffix == u"target")
            continue; // a target an earlier version built beside the parts: dropped on resume
        if (suffix == u"0")
            zero = file->second;
        else
            bytes += file->second;
        if (number && start > 0)
            nextStart = std::min(nextStart, start);
    }
    // Only a ".0" longer than its range is looked into.
    if (zero > nextStart)
        zero = FirstPartBytes(QFile::encodeName(Folder + baseName).toStdString(), nextStart);
    return bytes + zero;
}

qint64 TPartFileSizeCache::BytesDownloaded(const QString& tempFileName)
{
    const QString folder = FolderPart(tempFileName);
    auto found = Folders.find(folder);
    // A folder is listed in full the first time it is asked for and then kept, so the cache does
    // not see later changes on disk.
    if (found == Folders.end())
        found = Folders.emplace(folder, TPartFileSizes(folder)).first;
    return found->second.BytesOf(tempFileName.mid(folder.size()));
}

qint64 PartFileBytes(const QString& tempFileName)
{
    const QString folder = FolderPart(tempFileName);
    const QString baseName = tempFileName.mid(folder.size());
    // A path ending in '/' has an empty base name and gives 0 without listing anything.
    return baseName.isEmpty() ? 0 : TPartFileSizes(folder, baseName).BytesOf(baseName);
}
