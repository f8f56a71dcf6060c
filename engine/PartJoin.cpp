#include "engine/PartJoin.h"

#include "engine/BuildJournal.h"
#include "engine/FileSteps.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::string PartFileName(const std::string& tmpFileName, qint64 startByte)
{
    return tmpFileName + "." + std::to_string(startByte);
}

std::string JournalFileName(const std::string& tmpFileName)
{
    return tmpFileName + ".built";
}

std::string LeftoverBuildFileName(const std::string& tmpFileName)
{
    return tmpFileName + ".target";
}

std::vector<qint64> PartFileStarts(const std::string& tmpFileName)
{
    const size_t slash = tmpFileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : tmpFileName.substr(0, slash + 1);
    const std::string prefix = tmpFileName.substr(slash + 1) + ".";
    std::vector<qint64> starts;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return starts;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
            continue;
        // Only a decimal number as the program writes it: no sign, no leading zero.
        const std::string_view number = name.substr(prefix.size());
        qint64 start = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), start);
        if (error == std::errc() && end == number.data() + number.size() && start >= 0
            && (number[0] != '0' || number.size() == 1))
            starts.push_back(start);
    }
    ::closedir(dir);
    std::sort(starts.begin(), starts.end());
    return starts;
}

std::string TargetTempFileName(const std::string& lclFileName)
{
    // Cut so that the dot and the suffix still fit into a name of 255 bytes.
    const std::string name = lclFileName.substr(lclFileName.find_last_of('/') + 1).substr(0, 200);
    return JoinPath(FolderOf(lclFileName), "." + name + ".corvane");
}

namespace {
// A journal longer than this is none of ours.
constexpr size_t JournalLimit = 1 << 20;
// The least block size assumed where a file system reports holes: its own may be
// smaller than what it allocates at once.
constexpr qint64 LeastBlock = 65536;

// The journal's text; false when there is none (or none that can be ours: then the
// text is cleared).
bool ReadJournal(const std::string& name, std::string& text)
{
    text.clear();
    TFileHandle journal = TFileHandle::Open(name, O_RDONLY | O_NOFOLLOW);
    if (!journal.IsOpen())
        return errno != ENOENT;
    text.resize(JournalLimit);
    qint64 length = 0;
    for (ssize_t got; (got = ::pread(journal.Get(), text.data() + length, text.size() - size_t(length), length)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || (length += got) == qint64(text.size())) {
            text.clear();
            return true; // unreadable or too long: not trusted
        }
    }
    text.resize(size_t(length));
    return true;
}

// Where ".0" (open as zero, size bytes long) ends its data at the latest within its
// range ending at nextStart: its first hole, or nextStart.
qint64 FirstPartDataEnd(int zero, qint64 size, qint64 nextStart)
{
    const off_t hole = ::lseek(zero, 0, SEEK_HOLE);
    return std::min<qint64>(hole >= 0 ? hole : size, nextStart);
}

// What ".0" surely holds of its own range, without the journal (FirstPartBytes).
qint64 FirstPartOwnBytes(int zero, const struct stat& info, qint64 nextStart)
{
    if (info.st_size <= nextStart)
        return info.st_size;
    const qint64 block = std::max<qint64>(info.st_blksize, LeastBlock);
    return std::max<qint64>(FirstPartDataEnd(zero, info.st_size, nextStart) - 2 * block, 0);
}

// Whether the file system of folder keeps a hole in a file where nothing was written.
bool KeepsHoles(const std::string& folder)
{
    TFileHandle probe(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!probe.IsOpen())
        return false;
    const char byte = 1;
    return WriteAll(probe.Get(), &byte, 1, 4 * LeastBlock) == 0 && ::lseek(probe.Get(), 0, SEEK_HOLE) == 0;
}

// A part file's start and the bytes of it that count (its size, cut to its range).
struct TPart {
    qint64 Start = 0;
    qint64 Size = 0;
};

// Cuts a part file back to where its first hole begins, true when it did: bytes that
// were punched out for a target no longer trusted, or never written before a power cut.
bool CutAtFirstHole(const std::string& name)
{
    TFileHandle part = TFileHandle::Open(name, O_RDWR | O_NOFOLLOW);
    struct stat info {};
    if (!part.IsOpen() || ::fstat(part.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const off_t hole = ::lseek(part.Get(), 0, SEEK_HOLE);
    return hole >= 0 && hole < info.st_size && ::ftruncate(part.Get(), hole) == 0;
}

class TPartJoiner {
public:
    TPartJoiner(const TJoinJob& job, const TJoinProgress& progress, const TJoinHandOver& handOver)
        : Job(job), Progress(progress), HandOver(handOver), Zero(PartFileName(job.TmpFileName, 0)),
          Journal(JournalFileName(job.TmpFileName)), Leftover(LeftoverBuildFileName(job.TmpFileName)),
          PartsFolder(FolderOf(Zero))
    {
    }

    TJoinResult Run()
    {
        Join();
        return Result;
    }

    TJoinResult RunSettle(const std::vector<TPartCount>& parts)
    {
        Settle(parts);
        return Result;
    }

    void RunCheck(const std::vector<qint64>& starts)
    {
        if (RegularFileSize(Zero) >= 0 && !LockZero())
            return;
        std::vector<TPart> held = Holdings(starts, Job.RemoteFSize);
        LoadJournal(held, Job.RemoteFSize, true);
        // Without a journal, what lies past ".0"'s range are copies never settled (or
        // anything else): the download goes by what is surely its own.
        const auto next = std::upper_bound(starts.begin(), starts.end(), 0);
        if (Extents.empty() && next != starts.end())
            CutFirstPart(*next);
    }

private:
    bool Join()
    {
        if (Job.LclFileName.empty())
            return Fail(TJoinFailure::CouldntOpen, Job.LclFileName);
        if (!PrepareTarget() || !LockZero())
            return false;
        const qint64 total = Job.RemoteFSize > 0 ? Job.RemoteFSize : RegularFileSize(Zero);
        std::vector<TPart> chain;
        if (!FindChain(total, chain))
            return false;
        // A journal not trusted has cut the parts back to what they really hold.
        if (!LoadJournal(chain, total, true) && !FindChain(total, chain))
            return false;
        const bool zeroAlone = chain.size() == 1 && Extents.empty();
        TExtents counted = Extents;
        AddExtent(counted, {0, chain.front().Size}); // ".0"'s own bytes are never copied
        Done = zeroAlone ? total : CoveredBytes(counted);
        // Copying across file systems and hashing each read the whole file once more.
        WorkTotal = (1 + CrossFileSystem + Job.Checksum.IsSet()) * total;
        if (!Report(0))
            return false;
        if (zeroAlone)
            return Place(chain);
        std::vector<TPartCount> counts;
        for (const TPart& part : chain)
            counts.push_back({part.Start, part.Size});
        if (!SettleChain(counts, total))
            return false;
        if (Extents != TExtents{{0, total}})
            return Fail(TJoinFailure::CouldntOpen, Zero, EIO);
        if (RegularFileSize(Zero) > total && !CutTo(total))
            return false;
        return Place(chain);
    }

    bool Settle(const std::vector<TPartCount>& parts)
    {
        const qint64 total = Job.RemoteFSize;
        if (total <= 0 || parts.empty() || parts.front().Start != 0)
            return Fail(TJoinFailure::CouldntOpen, Zero, EINVAL);
        if (!LockZero())
            return false;
        std::vector<qint64> starts;
        for (const TPartCount& part : parts)
            starts.push_back(part.Start);
        // Nothing may cut a part file that a part downloader still writes: the combiner
        // meets a journal not trusted once every part is complete.
        if (!LoadJournal(Holdings(starts, total), total, false))
            return Fail(TJoinFailure::CouldntOpen, Journal, EINVAL);
        // Where holes are not kept, ".0"'s own bytes could not be told from the zeros
        // before the first built byte: building waits for the join.
        const qint64 nextStart = parts.size() > 1 ? parts[1].Start : total;
        if (RegularFileSize(Zero) <= nextStart && !KeepsHoles(PartsFolder))
            return Fail(TJoinFailure::CouldntWrite, Zero, EOPNOTSUPP);
        qint64 toCopy = 0;
        for (size_t i = 1; i < parts.size(); ++i)
            toCopy += parts[i].Count;
        Done = 0;
        WorkTotal = std::max<qint64>(toCopy - (CoveredBytes(Extents) - CoveredUpTo(Extents, 0)), 0);
        return SettleChain(parts, total);
    }

    // What of each part file counts for a download of total bytes: its bytes up to the
    // next part's start (all of them after the last part, which total cuts); for ".0",
    // the most it can hold of its own range, so that a journal claiming more is caught.
    std::vector<TPart> Holdings(const std::vector<qint64>& starts, qint64 total) const
    {
        std::vector<TPart> held;
        for (size_t i = 0; i < starts.size(); ++i) {
            const qint64 end = i + 1 < starts.size() ? starts[i + 1] : total;
            const std::string name = PartFileName(Job.TmpFileName, starts[i]);
            qint64 size = RegularFileSize(name);
            if (starts[i] == 0 && size > end) {
                TFileHandle zero = TFileHandle::Open(name, O_RDONLY | O_NOFOLLOW);
                size = zero.IsOpen() ? FirstPartDataEnd(zero.Get(), size, end) : 0;
            }
            if (size > 0)
                held.push_back({starts[i], std::min(size, end - starts[i])});
        }
        return held;
    }

    // Every part from byte 0 up to total, each starting where the one before ends. The
    // join runs once every part is complete: ".0" holds its range up to the next part's
    // start when it is that long, whatever was built past it.
    // A ".0" of a download never split may lie beside a part file an earlier run's split
    // left: without a journal and without a hole in ".0", it goes alone by its size.
    bool FindChain(qint64 total, std::vector<TPart>& chain)
    {
        const std::vector<qint64> starts = PartFileStarts(Job.TmpFileName);
        const auto second = std::upper_bound(starts.begin(), starts.end(), 0);
        const qint64 zeroEnd = second != starts.end() ? std::min(*second, total) : total;
        if (WalkChain(total, zeroEnd, chain))
            return true;
        const TJoinResult broken = Result;
        if (zeroEnd < total && RegularFileSize(Journal) < 0 && !ZeroHasHole() && WalkChain(total, total, chain)) {
            Result = {};
            return true;
        }
        Result = broken;
        return false;
    }

    bool ZeroHasHole() const
    {
        TFileHandle zero = TFileHandle::Open(Zero, O_RDONLY | O_NOFOLLOW);
        struct stat info {};
        return !zero.IsOpen() || ::fstat(zero.Get(), &info) != 0 || ::lseek(zero.Get(), 0, SEEK_HOLE) < info.st_size;
    }

    // The chain from ".0", counted up to zeroEnd, on.
    bool WalkChain(qint64 total, qint64 zeroEnd, std::vector<TPart>& chain)
    {
        chain.clear();
        for (qint64 next = 0; next < total || next == 0;) {
            const std::string name = PartFileName(Job.TmpFileName, next);
            qint64 size = RegularFileSize(name);
            if (size <= 0)
                return Fail(TJoinFailure::CouldntOpen, name, size < 0 ? errno : ENODATA);
            if (next == 0 && total > 0)
                size = std::min(size, zeroEnd);
            chain.push_back({next, size});
            next += size;
        }
        return true;
    }

    // Extents takes what the journal says when that can be trusted for parts holding
    // held. A journal that cannot goes, with a target built beside the parts by an
    // earlier version; where nothing trusted says what went into ".0", with cut ".0" is
    // cut back to its own bytes and every other part to its first hole. False when a
    // journal was not trusted or a part was cut.
    bool LoadJournal(const std::vector<TPart>& held, qint64 total, bool cut)
    {
        Extents.clear();
        RemoveFile(Journal + ".tmp");
        std::string text;
        const bool there = ReadJournal(Journal, text);
        const bool leftover = RegularFileSize(Leftover) >= 0 || errno != ENOENT;
        if (there && !leftover && ParseJournal(text, total, Extents) && Holds(held))
            return true;
        Extents.clear();
        const bool distrusted = there || leftover;
        if (distrusted) {
            RemoveFile(Journal);
            RemoveFile(Leftover);
        }
        bool cutAny = false;
        for (size_t i = 0; cut && i < held.size(); ++i) {
            const std::string name = PartFileName(Job.TmpFileName, held[i].Start);
            const qint64 end = i + 1 < held.size() ? held[i + 1].Start : total;
            // Without a journal, what lies past ".0"'s range is unsettled copies: kept.
            if (held[i].Start == 0 && distrusted)
                cutAny = CutFirstPart(end) || cutAny;
            if (held[i].Start != 0 || RegularFileSize(name) <= end)
                cutAny = CutAtFirstHole(name) || cutAny;
        }
        return !distrusted && !cutAny;
    }

    // ".0" past the file's end (bytes slot 0 took of a longer version) goes.
    bool CutTo(qint64 total)
    {
        TFileHandle zero = TFileHandle::Open(Zero, O_WRONLY | O_NOFOLLOW);
        if (!zero.IsOpen() || ::ftruncate(zero.Get(), total) != 0)
            return Fail(TJoinFailure::CouldntWrite, Zero, errno);
        return true;
    }

    // ".0" loses what was built past its own range; true when it did.
    bool CutFirstPart(qint64 nextStart)
    {
        TFileHandle zero = TFileHandle::Open(Zero, O_RDWR | O_NOFOLLOW);
        struct stat info {};
        if (!zero.IsOpen() || ::fstat(zero.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= nextStart)
            return false;
        if (::ftruncate(zero.Get(), FirstPartOwnBytes(zero.Get(), info, nextStart)) != 0)
            ::ftruncate(zero.Get(), 0); // never leave built bytes that look like its own
        return true;
    }

    // Every extent lies within what the parts hold, and ".0" is long enough to hold it.
    bool Holds(const std::vector<TPart>& held) const
    {
        if (!Extents.empty() && RegularFileSize(Zero) < Extents.back().End)
            return false;
        for (const TExtent& extent : Extents) {
            for (qint64 at = extent.Start; at < extent.End;) {
                const auto part = std::find_if(held.begin(), held.end(), [at](const TPart& p) {
                    return p.Start <= at && at < p.Start + p.Size;
                });
                if (part == held.end())
                    return false;
                at = part->Start + part->Size;
            }
        }
        return true;
    }

    // Copies into ".0" what of the other parts it does not hold yet, syncs it, journals
    // it with ".0"'s own counted bytes and punches it out of the parts. A part that
    // needed a chunk or more is settled on its own, so the disk never holds much more
    // than the file and one part; smaller remainders share one sync.
    bool SettleChain(const std::vector<TPartCount>& parts, qint64 total)
    {
        TFileHandle zero = TFileHandle::Open(Zero, O_RDWR | O_NOFOLLOW);
        if (!zero.IsOpen())
            return Fail(TJoinFailure::CouldntOpen, Zero, errno);
        TExtents added;
        for (const TPartCount& part : parts) {
            const qint64 end = std::min(part.Start + part.Count, total);
            if (part.Start == 0) {
                // Already in place: the sync below makes it durable.
                if (CoveredUpTo(Extents, 0) < end)
                    AddExtent(added, {0, end});
                continue;
            }
            if (!CopyMissing(zero.Get(), part, end, added))
                return false;
            if (CoveredBytes(added) >= Job.ChunkBytes && !Record(zero.Get(), added, parts, total))
                return false;
        }
        return added.empty() || Record(zero.Get(), added, parts, total);
    }

    // ".0"'s new bytes made durable, then journaled, then punched out of the parts.
    bool Record(int zero, TExtents& added, const std::vector<TPartCount>& parts, qint64 total)
    {
        if (::fdatasync(zero) != 0)
            return Fail(TJoinFailure::CouldntWrite, Zero, errno);
        for (const TExtent& extent : added)
            AddExtent(Extents, extent);
        added.clear();
        if (!WriteJournal(total))
            return false;
        for (const TPartCount& part : parts)
            PunchSettled(part);
        return true;
    }

    // The bytes of the part from its start up to end that no extent holds.
    bool CopyMissing(int zero, const TPartCount& part, qint64 end, TExtents& added)
    {
        const std::string name = PartFileName(Job.TmpFileName, part.Start);
        TFileHandle source;
        for (qint64 at = CoveredUpTo(Extents, part.Start); at < end; at = CoveredUpTo(Extents, at)) {
            const qint64 stop = NextCovered(Extents, at, end);
            if (!source.IsOpen())
                source = TFileHandle::Open(name, O_RDONLY);
            if (!source.IsOpen())
                return Fail(TJoinFailure::CouldntOpen, name, errno);
            const TCopyError copy = CopyRange(source.Get(), at - part.Start, zero, at, stop - at, Job.ChunkBytes,
                                              Buffer, [this](qint64 bytes) { return Report(bytes); });
            if (copy.Error == ECANCELED)
                return false; // Report has said why
            if (copy.Error)
                return copy.Reading ? Fail(TJoinFailure::CouldntOpen, name, copy.Error)
                                    : Fail(TJoinFailure::CouldntWrite, Zero, copy.Error);
            AddExtent(added, {at, stop});
            at = stop;
        }
        return true;
    }

    // What the journal holds of the part from its start goes out of it in whole blocks,
    // so that a part's first hole is never preceded by zeroed bytes; its size stays.
    // ".0" is the target itself.
    void PunchSettled(const TPartCount& part)
    {
        if (!Punching || part.Start == 0)
            return;
        const qint64 settled = std::min(CoveredUpTo(Extents, part.Start) - part.Start, part.Count);
        TFileHandle file = TFileHandle::Open(PartFileName(Job.TmpFileName, part.Start), O_WRONLY | O_NOFOLLOW);
        struct stat info {};
        if (settled <= 0 || !file.IsOpen() || ::fstat(file.Get(), &info) != 0 || info.st_blksize <= 0)
            return;
        const qint64 blocks = settled / info.st_blksize * info.st_blksize;
        if (blocks > 0 && ::fallocate(file.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, blocks) != 0
            && (errno == EOPNOTSUPP || errno == ENOSYS))
            Punching = false; // the parts keep their bytes until the join
    }

    bool WriteJournal(qint64 total)
    {
        const std::string aside = Journal + ".tmp";
        const std::string text = FormatJournal(total, Extents);
        int error = 0;
        TFileHandle journal = TFileHandle::Open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (!journal.IsOpen())
            error = errno;
        if (!error)
            error = WriteAll(journal.Get(), text.data(), text.size(), 0);
        if (!error && ::fdatasync(journal.Get()) != 0)
            error = errno;
        if (!error)
            error = journal.Close();
        if (!error && ::rename(aside.c_str(), Journal.c_str()) != 0)
            error = errno;
        if (!error)
            error = SyncFolder(PartsFolder);
        if (!error)
            return true;
        RemoveFile(aside);
        return Fail(TJoinFailure::CouldntWrite, Journal, error);
    }

    // Held until the joiner goes, so that one join or settling of these parts runs at a time.
    bool LockZero()
    {
        ZeroLock = TFileHandle::Open(Zero, O_RDONLY);
        if (!ZeroLock.IsOpen())
            return Fail(TJoinFailure::CouldntOpen, Zero, errno);
        while (::flock(ZeroLock.Get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return Fail(TJoinFailure::CouldntOpen, Zero, errno);
        return true;
    }

    bool Fail(TJoinFailure failure, const std::string& fileName, int error = 0)
    {
        Result = {failure, fileName, error};
        return false;
    }

    bool Report(qint64 bytes)
    {
        Done += bytes;
        if (!Progress || Progress(Done, WorkTotal))
            return true;
        return Fail(TJoinFailure::Stopped, {});
    }

    bool PrepareTarget()
    {
        const std::string folder = FolderOf(Job.LclFileName);
        if (!MakeFolders(folder))
            return Fail(TJoinFailure::CouldntOpen, Job.LclFileName, ENOTDIR);
        struct stat target {};
        if (::stat(Job.LclFileName.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            return Fail(TJoinFailure::CouldntOpen, Job.LclFileName, EISDIR);
        if (::access(folder.c_str(), W_OK) != 0)
            return Fail(TJoinFailure::CouldntOpen, Job.LclFileName, errno);
        struct stat parts {}, targets {};
        CrossFileSystem = ::stat(PartsFolder.c_str(), &parts) == 0 && ::stat(folder.c_str(), &targets) == 0 &&
                          parts.st_dev != targets.st_dev;
        return true;
    }

    // The complete ".0" becomes the target; the parts go once handOver (if any) has said so.
    bool Place(const std::vector<TPart>& chain)
    {
        const std::string& source = Zero;
        TFileHandle file = TFileHandle::Open(source, O_RDONLY);
        if (!file.IsOpen())
            return Fail(TJoinFailure::CouldntOpen, source, errno);
        const mode_t mode = NewFileMode();
        ::fchmod(file.Get(), mode); // a file system without modes keeps its own
        if (SyncsPlacedFile() && ::fdatasync(file.Get()) != 0)
            return Fail(TJoinFailure::CouldntWrite, source, errno);
        if (!Report(0))
            return false;
        if (!Job.Checksum.IsSet())
            return PlaceAs(source, Job.LclFileName, mode, HandOver, chain);
        QByteArray digest;
        if (!Hash(file.Get(), source, digest))
            return false;
        if (digest == Job.Checksum.Digest)
            return PlaceAs(source, Job.LclFileName, mode, HandOver, chain);
        const std::string bad = Job.LclFileName + BadChecksumSuffix;
        const TJoinHandOver none;
        return PlaceAs(source, bad, mode, none, chain) && Fail(TJoinFailure::ChecksumMismatch, bad);
    }

    // False when it could not be read or was stopped.
    bool Hash(int file, const std::string& name, QByteArray& digest)
    {
        const int error = HashFile(file, Job.Checksum.Algorithm, Buffer,
                                   [this](qint64 bytes) { return Report(bytes); }, digest);
        if (error == ECANCELED)
            return false; // Report has said why
        return !error || Fail(TJoinFailure::CouldntOpen, name, error);
    }

    bool PlaceAs(const std::string& source, const std::string& target, mode_t mode, const TJoinHandOver& handOver,
                 const std::vector<TPart>& chain)
    {
        const std::string aside = TargetTempFileName(target);
        RemoveFile(aside);
        const int linked = ::link(source.c_str(), aside.c_str()) == 0 ? 0 : errno;
        if (linked != 0 && linked != EXDEV) {
            // No hard links here: the source itself goes, and with it what it was built from.
            if (!RenameOnto(source, target))
                return false;
            RemoveParts(chain);
            if (handOver)
                handOver();
            return true;
        }
        if (linked == EXDEV && !CopyBeside(source, aside, target, mode))
            return false;
        if (!RenameOnto(aside, target)) {
            RemoveFile(aside);
            return false;
        }
        if (!handOver || handOver())
            RemoveParts(chain);
        return true;
    }

    // The other parts first, the journal next and ".0" last: punched parts never stay
    // without the journal that says where their bytes are.
    void RemoveParts(const std::vector<TPart>& chain)
    {
        for (const TPart& part : chain)
            if (part.Start != 0)
                RemoveFile(PartFileName(Job.TmpFileName, part.Start));
        // Punched parts must be gone for good before the journal goes; ".0" alone had
        // nothing punched (a burst of small files would sync the folder for each).
        if (chain.size() > 1)
            SyncFolder(PartsFolder);
        RemoveFile(Journal);
        RemoveFile(Leftover);
        RemoveFile(Zero);
    }

    bool RenameOnto(const std::string& from, const std::string& target)
    {
        if (::rename(from.c_str(), target.c_str()) != 0)
            return Fail(TJoinFailure::CouldntOpen, target, errno);
        if (SyncsPlacedFile())
            SyncFolder(FolderOf(target));
        return true;
    }

    bool CopyBeside(const std::string& sourceName, const std::string& aside, const std::string& target, mode_t mode)
    {
        TFileHandle source = TFileHandle::Open(sourceName, O_RDONLY);
        const qint64 size = RegularFileSize(sourceName);
        if (!source.IsOpen() || size < 0)
            return Fail(TJoinFailure::CouldntOpen, sourceName, errno);
        TFileHandle copy = TFileHandle::Open(aside, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (!copy.IsOpen())
            return Fail(TJoinFailure::CouldntOpen, target, errno);
        ::fchmod(copy.Get(), mode);
        TCopyError error = CopyRange(source.Get(), 0, copy.Get(), 0, size, Job.ChunkBytes, Buffer,
                                     [this](qint64 bytes) { return Report(bytes); });
        if (!error.Error && SyncsPlacedFile() && ::fdatasync(copy.Get()) != 0)
            error.Error = errno;
        if (!error.Error)
            error.Error = copy.Close();
        if (!error.Error)
            return true;
        RemoveFile(aside);
        if (error.Error == ECANCELED)
            return false;
        return error.Reading ? Fail(TJoinFailure::CouldntOpen, sourceName, error.Error)
                             : Fail(TJoinFailure::CouldntWrite, target, error.Error);
    }

    bool SyncsPlacedFile() const { return !Job.SyncedByHandOver || Job.Checksum.IsSet(); }

    const TJoinJob& Job;
    const TJoinProgress& Progress;
    const TJoinHandOver& HandOver;
    const std::string Zero, Journal, Leftover, PartsFolder;
    TFileHandle ZeroLock;
    std::vector<char> Buffer; // sized where a copy or a hash first needs it
    TExtents Extents; // what ".0" holds for good
    TJoinResult Result;
    qint64 Done = 0;
    qint64 WorkTotal = 0;
    bool CrossFileSystem = false;
    bool Punching = true;
};
}

qint64 FirstPartBytes(const std::string& tmpFileName, qint64 nextStart)
{
    TFileHandle zero = TFileHandle::Open(PartFileName(tmpFileName, 0), O_RDONLY | O_NOFOLLOW);
    struct stat info {};
    if (!zero.IsOpen() || ::fstat(zero.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    if (nextStart < 0 && info.st_size > 0) {
        const std::vector<qint64> starts = PartFileStarts(tmpFileName);
        const auto next = std::upper_bound(starts.begin(), starts.end(), 0);
        nextStart = next != starts.end() ? *next : info.st_size;
    }
    const qint64 own = FirstPartOwnBytes(zero.Get(), info, nextStart);
    if (own == info.st_size)
        return own;
    std::string text;
    TExtents extents;
    if (!ReadJournal(JournalFileName(tmpFileName), text) || !ParseJournal(text, -1, extents))
        return own;
    const qint64 journaled = std::min(CoveredUpTo(extents, 0), FirstPartDataEnd(zero.Get(), info.st_size, nextStart));
    return std::max(own, journaled);
}

TJoinResult JoinParts(const TJoinJob& job, const TJoinProgress& progress, const TJoinHandOver& handOver)
{
    return TPartJoiner(job, progress, handOver).Run();
}

TJoinResult SettleParts(const TJoinJob& job, const std::vector<TPartCount>& parts, const TJoinProgress& progress)
{
    const TJoinHandOver none;
    return TPartJoiner(job, progress, none).RunSettle(parts);
}

void CheckBuiltTarget(const TJoinJob& job, const std::vector<qint64>& partStarts)
{
    const TJoinProgress none;
    const TJoinHandOver noHandOver;
    TPartJoiner(job, none, noHandOver).RunCheck(partStarts);
}
