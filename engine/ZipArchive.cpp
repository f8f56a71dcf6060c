/*
 * Extracts ZIP archives with libzip in two passes: ListEntries reads and checks the whole
 * directory first (names, kinds, duplicates, passwords, sizes), then TExtraction creates each
 * entry below a folder descriptor with the *at calls, never following a link on the way.
 * ExtractAllFromZipFile ties them together: it makes the target folder, checks the free space,
 * switches to a new sub-folder when an entry would meet something already there, and on failure
 * removes what TExtraction and MakeFolder made. The file also tells whether a path is an archive,
 * finds its setup program and words a failure for the user.
 */
#include "engine/ZipArchive.h"

#include "platform/base/Guard.h"
#include "ui/translation/Translator.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {
struct TArchiveCloser {
    // zip_discard closes a read-only archive without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TArchive = std::unique_ptr<zip_t, TArchiveCloser>;

struct TEntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TEntryFile = std::unique_ptr<zip_file_t, TEntryCloser>;

// Owns one POSIX descriptor and closes it when it is replaced or destroyed; -1 means none.
class TFd {
public:
    explicit TFd(int fd = -1) : Fd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        Reset(std::exchange(other.Fd, -1));
        return *this;
    }
    int Get() const { return Fd; }
    // Hands the descriptor over without closing it, for a close whose result is checked.
    int Release() { return std::exchange(Fd, -1); }
    void Reset(int fd = -1)
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = fd;
    }

private:
    int Fd;
};

TArchive OpenArchive(const std::string& path)
{
    int error = 0;
    // The libzip error code is dropped; callers turn a null archive into CouldntOpen.
    return TArchive(zip_open(path.c_str(), ZIP_RDONLY, &error));
}

std::string FileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

enum class TKind { File, Folder, Link };

struct TEntry {
    zip_uint64_t Index = 0;
    std::vector<std::string> Parts; // the path below the folder, one name per level
    std::string Name;               // the parts joined with "/"
    TKind Kind = TKind::File;
    // 0666 unless the archive stores Unix mode bits; only the permission bits are kept.
    mode_t Mode = 0666;
    // The declared uncompressed size, 0 when the archive gives none; Copy holds the data to it
    // exactly.
    zip_uint64_t Size = 0;
};

// The levels of a "/"-separated path in order, "." and empty ones left out.
std::vector<std::string> Levels(const std::string& path)
{
    std::vector<std::string> levels;
    // start may reach one past the end so a trailing level is still seen: "a//./b" gives "a", "b".
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string level = path.substr(start, end - start);
        if (!level.empty() && level != ".")
            levels.push_back(std::move(level));
        start = end + 1;
    }
    return levels;
}

// The entry's path as its levels, "\" counting as "/"; false for an absolute name (also
// "C:...") or one with a "..".
bool SplitEntryName(std::string name, std::vector<std::string>& parts)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    // Checked after the backslash swap, so "\x" counts as absolute; any name whose second
    // character is ':' is refused.
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
        return false;
    parts = Levels(name);
    return std::find(parts.begin(), parts.end(), "..") == parts.end();
}

// A link's target resolved from the link's own level stays inside the folder.
bool LinkStaysInside(const TEntry& link, const std::string& target)
{
    if (target.empty() || target[0] == '/')
        return false;
    // depth counts levels below the folder and starts at the link's own folder: for link "x/l",
    // "../y" goes 1 to 0 and stays inside, "../../y" reaches -1 and fails. Going under 0 at any
    // step fails even if later levels come back down.
    int depth = int(link.Parts.size()) - 1;
    for (const std::string& level : Levels(target)) {
        depth += level == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

TExtractResult Failed(TExtractFailure failure, const std::string& entry = {}, int error = 0)
{
    return {failure, {}, entry, error};
}

// Reads the archive's directory into entries and checks it as a whole.
TExtractResult ListEntries(zip_t* archive, std::vector<TEntry>& entries, zip_uint64_t& total)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::map<std::string, TKind> names;
    total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            return Failed(TExtractFailure::CouldntOpen);
        TEntry entry;
        entry.Index = zip_uint64_t(i);
        const std::string name = stat.name;
        if (!SplitEntryName(name, entry.Parts))
            return Failed(TExtractFailure::UnsafeName, name);
        // Read from the raw name, since Levels drops a trailing separator.
        const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        // No parts left means the name held only "." and empty levels, as "./" or "./.".
        if (entry.Parts.empty()) {
            if (folder)
                continue; // "./": the folder itself
            return Failed(TExtractFailure::UnsafeName, name);
        }
        for (const std::string& part : entry.Parts)
            entry.Name += (entry.Name.empty() ? "" : "/") + part;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // The high 16 bits of the external attributes hold st_mode for entries made on Unix; 0
        // there means none was stored, so the defaults stand.
        if (zip_file_get_external_attributes(archive, entry.Index, 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
            const mode_t mode = attributes >> 16;
            // The mask drops setuid, setgid and sticky.
            entry.Mode = mode & 0777;
            if (S_ISLNK(mode))
                entry.Kind = TKind::Link;
            else if (S_ISDIR(mode))
                entry.Kind = TKind::Folder;
        }
        // A trailing separator wins over the stored mode, so "a/" is a folder whatever its mode
        // says.
        if (folder)
            entry.Kind = TKind::Folder;
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return Failed(TExtractFailure::Encrypted, entry.Name);
        entry.Size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        // Names are compared after splitting and joining, so "a/b", "a\b" and "./a//b" are the
        // same entry.
        if (!names.emplace(entry.Name, entry.Kind).second)
            return Failed(TExtractFailure::Duplicate, entry.Name);
        total += entry.Size;
        entries.push_back(std::move(entry));
    }
    // A file that is also a folder of another entry ("a" and "a/b") is a duplicate too.
    for (const TEntry& entry : entries) {
        std::string prefix;
        for (size_t level = 0; level + 1 < entry.Parts.size(); ++level) {
            prefix += (prefix.empty() ? "" : "/") + entry.Parts[level];
            const auto clash = names.find(prefix);
            if (clash != names.end() && clash->second != TKind::Folder)
                return Failed(TExtractFailure::Duplicate, prefix);
        }
    }
    return {};
}

bool FitsOnDisk(const std::string& folder, const std::vector<TEntry>& entries, zip_uint64_t total)
{
    struct statvfs disk;
    // A failing statvfs leaves the check to the writes; f_bavail counts the blocks an unprivileged
    // writer may use, f_frsize their size.
    if (::statvfs(folder.c_str(), &disk) == 0 && total > zip_uint64_t(disk.f_bavail) * disk.f_frsize)
        return false;
    struct rlimit limit;
    // The limit is per file, so each entry is compared alone, not the total.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        for (const TEntry& entry : entries) {
            if (entry.Size > limit.rlim_cur)
                return false;
        }
    }
    return true;
}

// Creates the folder and its missing parents; the ones it made, deepest last.
bool MakeFolder(const std::string& folder, std::vector<std::string>& made)
{
    std::string path;
    size_t start = 0;
    while (start < folder.size()) {
        // Each slash past start ends a prefix: "/home/u/x" yields "/home", "/home/u", "/home/u/x";
        // "a/b" yields "a", "a/b".
        size_t end = folder.find('/', start + 1);
        if (end == std::string::npos)
            end = folder.size();
        path = folder.substr(0, end);
        start = end;
        if (path.empty() || path == "/")
            continue;
        // EEXIST also covers a file in the way; the stat below, or the next mkdir under it, then
        // fails.
        if (::mkdir(path.c_str(), 0777) == 0)
            made.push_back(path);
        else if (errno != EEXIST)
            return false;
    }
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether an entry would meet something already in the folder.
bool MeetsExisting(int root, const std::vector<TEntry>& entries)
{
    for (const TEntry& entry : entries) {
        struct stat info;
        // A folder entry may meet an existing folder, which is reused; anything else found, a link
        // included, counts as a clash.
        if (::fstatat(root, entry.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!(entry.Kind == TKind::Folder && S_ISDIR(info.st_mode)))
                return true;
        } else if (errno == ENOTDIR || errno == ELOOP) {
            return true;
        }
    }
    return false;
}

std::string ArchiveBaseName(const std::string& archive)
{
    // rfind giving npos wraps to 0, so a name without a folder is taken whole; "/d/pack.tar.zip"
    // gives "pack.tar".
    std::string name = archive.substr(archive.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    // dot > 0 keeps a name such as ".zip" whole.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    // An empty name comes from a path ending in "/".
    return name.empty() ? std::string("archive") : name;
}

// Keeps what an extraction has written but the disk has not from growing: the kernel
// throttles every writer of the system once too much is dirty, and the downloads would
// pay for the archive. Each finished stretch is handed to the disk at once; the one
// before it is waited for and dropped from the page cache.
class TWriteBehind {
public:
    explicit TWriteBehind(int file) : File(file) {}

    void Written(zip_uint64_t total)
    {
        // With 20 MiB written from 0: 0–8 MiB is started; then 8–16 MiB is started and 0–8 MiB
        // waited for and dropped; Started ends at 16 MiB, the last 4 MiB wait for a full stretch.
        while (total - Started >= Stretch) {
            ::sync_file_range(File, off_t(Started), off_t(Stretch), SYNC_FILE_RANGE_WRITE);
            // The first stretch has no predecessor to wait for.
            if (Started >= Stretch) {
                const off_t previous = off_t(Started - Stretch);
                ::sync_file_range(File, previous, off_t(Stretch),
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                ::posix_fadvise(File, previous, off_t(Stretch), POSIX_FADV_DONTNEED);
            }
            Started += Stretch;
        }
    }

private:
    // 8 MiB.
    static constexpr zip_uint64_t Stretch = 8 << 20;
    int File;
    zip_uint64_t Started = 0;
};

// One extraction: what it made, so a failure can take it back.
class TExtraction {
public:
    TExtraction(zip_t* archive, const std::atomic<bool>* stop) : Archive(archive), Stop(stop) {}

    TExtractResult Run(int root, const std::vector<TEntry>& entries)
    {
        Root = root;
        for (const TEntry& entry : entries) {
            // Entries go in directory order; the first failure ends the run and leaves Made for
            // TakeBack.
            TExtractResult result = Extract(entry);
            if (!result.Ok())
                return result;
        }
        return {};
    }

    // Removes what was made, deepest first.
    void TakeBack()
    {
        // Made is in creation order, so reversing it removes files and inner folders before their
        // parents; only what this extraction made is removed.
        for (auto made = Made.rbegin(); made != Made.rend(); ++made)
            ::unlinkat(Root, made->first.c_str(), made->second ? AT_REMOVEDIR : 0);
        Made.clear();
    }

private:
    bool Stopped() const { return Stop && Stop->load(); }

    // The folder the entry goes into, made level by level without following links.
    TFd OpenParent(const TEntry& entry, size_t levels, int& error)
    {
        // A duplicate, so that replacing folder below never closes Root.
        TFd folder(::fcntl(Root, F_DUPFD_CLOEXEC, 0));
        std::string path;
        for (size_t level = 0; level < levels && folder.Get() >= 0; ++level) {
            const std::string& part = entry.Parts[level];
            path += (path.empty() ? "" : "/") + part;
            // Only folders this call made go into Made; an existing one is opened and reused.
            if (::mkdirat(folder.Get(), part.c_str(), 0777) == 0)
                Made.emplace_back(path, true);
            else if (errno != EEXIST)
                return error = errno, TFd();
            // openat runs on the old descriptor before the move assignment closes it. O_NOFOLLOW
            // with O_DIRECTORY makes a link or file level fail instead of being passed.
            folder = TFd(::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        // errno here is from the failed fcntl or openat.
        if (folder.Get() < 0)
            error = errno;
        return folder;
    }

    TExtractResult Extract(const TEntry& entry)
    {
        if (Stopped())
            return Failed(TExtractFailure::Stopped);
        const bool folderEntry = entry.Kind == TKind::Folder;
        int error = 0;
        // A folder entry opens all its levels, anything else all but the leaf; ListEntries
        // guarantees at least one part.
        TFd parent = OpenParent(entry, folderEntry ? entry.Parts.size() : entry.Parts.size() - 1, error);
        if (parent.Get() < 0)
            return Failed(TExtractFailure::CouldntWrite, entry.Name, error);
        if (folderEntry)
            return {};
        if (entry.Kind == TKind::Link)
            return MakeLink(entry, parent.Get());
        const std::string& leaf = entry.Parts.back();
        // O_EXCL and O_NOFOLLOW refuse anything already at the leaf, a link included, so no file
        // is replaced; entry.Mode is applied under the umask.
        TFd file(::openat(parent.Get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.Mode));
        if (file.Get() < 0)
            return Failed(TExtractFailure::CouldntWrite, entry.Name, errno);
        // Recorded before copying, so a partly written file is removed too.
        Made.emplace_back(entry.Name, false);
        TExtractResult copied = Copy(entry, file.Get());
        // Only a successful copy checks close, where late write errors can show; on failure the
        // TFd closes it.
        if (copied.Ok() && ::close(file.Release()) != 0)
            return Failed(TExtractFailure::CouldntWrite, entry.Name, errno);
        return copied;
    }

    TExtractResult Copy(const TEntry& entry, int file)
    {
        TEntryFile source(zip_fopen_index(Archive, entry.Index, 0));
        if (!source)
            return Failed(zip_error_code_zip(zip_get_error(Archive)) == ZIP_ER_NOPASSWD ? TExtractFailure::Encrypted
                                                                                        : TExtractFailure::Damaged,
                          entry.Name);
        // 256 KiB per read.
        std::vector<char> buffer(1 << 18);
        zip_uint64_t written = 0;
        TWriteBehind writeBehind(file);
        for (;;) {
            if (Stopped())
                return Failed(TExtractFailure::Stopped);
            const zip_int64_t got = zip_fread(source.get(), buffer.data(), buffer.size());
            if (got < 0)
                return Failed(TExtractFailure::Damaged, entry.Name);
            if (got == 0)
                break;
            written += zip_uint64_t(got);
            // Checked before writing, so an entry longer than declared never writes past its
            // declared size and the space check stays true.
            if (written > entry.Size)
                return Failed(TExtractFailure::Damaged, entry.Name);
            for (zip_int64_t done = 0; done < got;) {
                const ssize_t put = ::write(file, buffer.data() + done, size_t(got - done));
                // Retried with the same done, since nothing was written.
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return Failed(TExtractFailure::CouldntWrite, entry.Name, put < 0 ? errno : ENOSPC);
                done += put;
            }
            writeBehind.Written(written);
        }
        // Released first so the closer does not close it a second time; a failing zip_fclose
        // counts as damage.
        if (written != entry.Size || zip_fclose(source.release()) != 0)
            return Failed(TExtractFailure::Damaged, entry.Name);
        return {};
    }

    TExtractResult MakeLink(const TEntry& entry, int parent)
    {
        TEntryFile source(zip_fopen_index(Archive, entry.Index, 0));
        // A link target is at most 4096 bytes and must be read exactly at its declared size.
        std::string target(size_t(std::min<zip_uint64_t>(entry.Size, 4096)), '\0');
        if (!source || entry.Size > 4096
            || zip_fread(source.get(), target.data(), target.size()) != zip_int64_t(target.size()))
            return Failed(TExtractFailure::Damaged, entry.Name);
        // A target of size 0 is refused by LinkStaysInside; a '\0' would cut the C string
        // symlinkat gets.
        if (!LinkStaysInside(entry, target) || target.find('\0') != std::string::npos)
            return Failed(TExtractFailure::UnsafeName, entry.Name);
        // symlinkat fails on anything already at the leaf, so no file is replaced here either.
        if (::symlinkat(target.c_str(), parent, entry.Parts.back().c_str()) != 0)
            return Failed(TExtractFailure::CouldntWrite, entry.Name, errno);
        Made.emplace_back(entry.Name, false);
        return {};
    }

    zip_t* Archive;
    const std::atomic<bool>* Stop;
    int Root = -1;
    std::vector<std::pair<std::string, bool>> Made; // path below the root, is a folder
};
}

bool HasZipExtension(const QString& path)
{
    const QString lower = path.toLower();
    const qsizetype at = lower.indexOf(QLatin1String(".zip"));
    // Only the first ".zip" is tried: "a.zip" is true, "a.zip.zip" is false, since its first
    // ".zip" is at 1 and not at 5.
    return at >= 0 && at == lower.size() - 4;
}

bool IsZipFile(const QString& path)
{
    bool zip = false;
    Guarded("function IsZipFile(FileName: string): boolean", [&] {
        const QString lower = path.toLower();
        // ".exe" anywhere in the name, even in a folder, rules the file out.
        if (!lower.contains(QLatin1Char('.')) || lower.contains(QLatin1String(".exe")) || !QFileInfo(path).isFile())
            return;
        QFile file(path);
        zip = file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\3\4", 4);
    });
    return zip;
}

QString FindSetupInZip(const QString& path)
{
    QString answer;
    Guarded("function FindSetupInZip(FileName: string): string", [&] {
        if (path.isEmpty())
            return;
        if (!IsZipFile(path)) {
            answer = NotAZipFile;
            return;
        }
        const TArchive archive = OpenArchive(FileSystemName(path));
        if (!archive) {
            answer = NotAZipFile;
            return;
        }
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
            const QString entry = name ? QString::fromUtf8(name) : QString();
            const QString lower = entry.toLower();
            // Only the whole entry name is compared, so "x/setup.exe" does not match.
            if (lower == QLatin1String("setup.exe") || lower == QLatin1String("install.exe")) {
                answer = entry;
                return;
            }
        }
    });
    return answer;
}

TExtractResult ExtractAllFromZipFile(const std::string& archivePath, const std::string& folder,
                                     const std::atomic<bool>* stop)
{
    // A file over the size limit fails its write instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const TArchive archive = OpenArchive(archivePath);
    if (!archive)
        return Failed(TExtractFailure::CouldntOpen);
    std::vector<TEntry> entries;
    zip_uint64_t total = 0;
    TExtractResult checked = ListEntries(archive.get(), entries, total);
    if (!checked.Ok())
        return checked;
    std::vector<std::string> madeFolders;
    if (!MakeFolder(folder, madeFolders))
        return Failed(TExtractFailure::CouldntWrite, {}, errno);
    // Deepest first, so each rmdir finds its folder empty once the entries are gone.
    const auto takeBackFolders = [&] {
        for (auto made = madeFolders.rbegin(); made != madeFolders.rend(); ++made)
            ::rmdir(made->c_str());
    };
    if (!FitsOnDisk(folder, entries, total)) {
        takeBackFolders();
        return Failed(TExtractFailure::NoSpace);
    }
    // The chosen folder itself is opened following links; every level below it is opened without.
    TFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string target = folder;
    if (root.Get() >= 0 && MeetsExisting(root.Get(), entries)) {
        const std::string base = ArchiveBaseName(archivePath);
        std::string name = base;
        // Tries "base", then "base (1)" up to "base (9999)" until one is new; any error but EEXIST
        // ends it.
        for (int n = 1; ::mkdirat(root.Get(), name.c_str(), 0777) != 0; ++n) {
            if (errno != EEXIST || n > 9999)
                return Failed(TExtractFailure::CouldntWrite, name, errno);
            name = base + " (" + std::to_string(n) + ")";
        }
        target = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        // Added last, so takeBackFolders removes it before its parents.
        madeFolders.push_back(target);
        root = TFd(::openat(root.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (root.Get() < 0) {
        const int error = errno;
        takeBackFolders();
        return Failed(TExtractFailure::CouldntWrite, {}, error);
    }
    TExtraction extraction(archive.get(), stop);
    TExtractResult result = extraction.Run(root.Get(), entries);
    if (!result.Ok()) {
        extraction.TakeBack();
        takeBackFolders();
        return result;
    }
    // Set only on success; an empty Folder means no extraction finished.
    result.Folder = target;
    return result;
}

QString ExtractFailureText(const TExtractResult& result)
{
    const QString entry = QString::fromStdString(result.Entry);
    const auto withEntry = [&](const char* text) {
        const QString translated = Translate(QString::fromLatin1(text));
        return entry.isEmpty() ? translated : translated + QStringLiteral(": ") + entry;
    };
    switch (result.Failure) {
    case TExtractFailure::None:
        return {};
    case TExtractFailure::CouldntOpen:
        return Translate(QStringLiteral("The archive is damaged or no ZIP archive"));
    case TExtractFailure::UnsafeName:
        return withEntry("The archive holds a name outside its folder");
    case TExtractFailure::Duplicate:
        return withEntry("The archive holds a name twice");
    case TExtractFailure::Encrypted:
        return withEntry("The archive needs a password");
    case TExtractFailure::NoSpace:
        return Translate(QStringLiteral("Not enough free space to extract the archive"));
    case TExtractFailure::Damaged:
        return withEntry("The archive is damaged");
    case TExtractFailure::CouldntWrite:
        // Error is 0 when the failure had no errno, as for a missing name.
        if (!result.Error)
            return withEntry("Couldn't write");
        return withEntry("Couldn't write") + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(result.Error))
            + QLatin1Char(')');
    case TExtractFailure::Stopped:
        return Translate(QStringLiteral("Extracting was stopped"));
    }
    return {};
}
