/*
 * Tests JoinParts, the synchronous join of a chain of part files into a target, on its failure and
 * recovery paths. The tests cover a target on another file system, which is copied beside the
 * target with the process umask applied. A checksum decides whether the joined file takes the
 * target's name or a ".bad-checksum" name. A full disk or file size limit must leave the parts fit
 * for a retry. Other cases cover a stop requested through the progress callback, a hand-over
 * callback that runs before the parts go, and joins started again after crashes at various steps.
 * Each case checks the target, the parts and any leftovers in a JoinFolder.
 */
#include "JoinFolder.h"

#include "engine/PartJoin.h"
#include "tests/support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// Results report file names as local 8-bit bytes, so expected paths are converted the same way.
std::string Name(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

TEST(JoinParts, TargetOnAnotherFileSystemIsCopiedBesideItThenRenamed)
{
    JoinFolder folder;
    const OtherFileSystem other(folder.Path(""));
    if (!other.IsValid())
        GTEST_SKIP() << "no second file system: " << other.Why.toStdString();
    // Around the copy buffer's size, so the reads and writes of the copy end exactly
    // at a buffer's end and one byte after it.
    folder.Source = JoinFolder::Pattern(3 * 65536 + 1);
    // The parts are 65536, 65537 and 65536 bytes long, with the last part running from 131073 to
    // 196609.
    folder.WriteChain({0, 65536, 131073});
    const QString target = other.Folder + "/downloads/file.bin";
    // The expected mode 0640 is 0666 with the 027 bits cleared, so the copied target must follow
    // the umask. The umask is restored right after the join.
    const mode_t previous = umask(027);

    const TJoinResult result = JoinParts(folder.Job(target, folder.Source.size()));
    umask(previous);

    ASSERT_TRUE(result.Ok()) << result.FileName << ": " << result.Error;
    EXPECT_EQ(ReadWholeFile(target), folder.Source);
    EXPECT_EQ(ModeOf(target), mode_t(0640));
    EXPECT_EQ(folder.Files(), QStringList());
    // Hidden files are listed too, so no temporary copy may remain beside the target.
    EXPECT_EQ(QDir(other.Folder + "/downloads").entryList(QDir::Files | QDir::Hidden), QStringList{"file.bin"});
}

// Checked before it takes its name, on the parts' file system and across: a file that
// differs is placed beside the target, whose old file stays untouched.
TEST(JoinParts, ChecksumDecidesTheNameTheJoinedFileTakes)
{
    JoinFolder folder;
    const OtherFileSystem other(folder.Path(""));
    QStringList folders{folder.Path("here")};
    if (other.IsValid())
        folders.append(other.Folder + "/there");
    folder.Source = JoinFolder::Pattern(3 * 65536 + 7);
    // The wrong digest flips the lowest bit of the first byte, so it differs from the right one in
    // exactly one bit.
    TChecksum right{QCryptographicHash::Sha1, "sha-1", QCryptographicHash::hash(folder.Source, QCryptographicHash::Sha1)};
    TChecksum wrong = right;
    wrong.Digest[0] = char(wrong.Digest[0] ^ 1);
    for (const QString& targets : folders) {
        SCOPED_TRACE(targets.toStdString());
        ASSERT_TRUE(QDir().mkpath(targets));
        const QString target = targets + "/file.bin";
        // This old content shows whether a mismatching join touched the target.
        ASSERT_TRUE(WriteWholeFile(target, "old content"));
        folder.WriteChain({0, 65536, 131073});
        TJoinJob job = folder.Job(target, folder.Source.size());
        job.Checksum = wrong;
        qint64 lastDone = 0, lastTotal = 0;
        // The callback returns true to keep going and keeps the last values it saw.
        const TJoinResult differs = JoinParts(job, [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
            return true;
        });
        EXPECT_EQ(differs.Failure, TJoinFailure::ChecksumMismatch);
        EXPECT_EQ(differs.FileName, Name(target + ".bad-checksum"));
        EXPECT_EQ(ReadWholeFile(target), "old content");
        EXPECT_EQ(ReadWholeFile(target + ".bad-checksum"), folder.Source);
        EXPECT_EQ(folder.Files(), QStringList()) << "the parts are gone";
        EXPECT_EQ(QDir(targets).entryList(QDir::Files | QDir::Hidden), (QStringList{"file.bin", "file.bin.bad-checksum"}));
        EXPECT_EQ(lastDone, lastTotal);
        // For 196615 bytes, the same file system counts the join plus the hash as 393230; across
        // file systems the copy adds one more size, giving 589845.
        EXPECT_EQ(lastTotal, (targets == folders[0] ? 2 : 3) * folder.Source.size()) << "the hash counts as work";

        // The failed join consumed the parts, so they are written again before the right checksum
        // replaces the old file.
        folder.WriteChain({0, 65536, 131073});
        job.Checksum = right;
        ASSERT_TRUE(JoinParts(job).Ok());
        EXPECT_EQ(ReadWholeFile(target), folder.Source);
    }
}

struct FullDiskCase {
    const char* Name;
    bool Tmpfs; // else a file size limit
    int Error;
};

void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.Name;
}

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, KeepsWhatItHoldsForACleanRetry)
{
    // The inner folder lives on the mounted 1 MiB tmpfs. In the limit case everything stays in
    // outer.
    JoinFolder outer;
    TmpfsMount mount;
    std::optional<JoinFolder> inner;
    if (GetParam().Tmpfs) {
        ASSERT_TRUE(QDir().mkpath(outer.Path("small")));
        if (!mount.Mount(outer.Path("small"), "1m"))
            GTEST_SKIP() << mount.Why.toStdString();
        inner.emplace(outer.Path("small"));
    }
    JoinFolder& folder = inner ? *inner : outer;
    // 600 KiB in three 200 KiB parts.
    folder.Source = JoinFolder::Pattern(600 << 10);
    folder.WriteChain({0, 200 << 10, 400 << 10});
    const QString filler = folder.Path("filler");
    struct rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    // On tmpfs, the parts plus the 300 KiB filler leave about 100 KiB free. Otherwise files may
    // not grow past 300 KiB, and SIGXFSZ is ignored so the write fails with EFBIG instead of
    // ending the process.
    if (GetParam().Tmpfs) {
        ASSERT_TRUE(WriteWholeFile(filler, QByteArray(300 << 10, 'f')));
    } else {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {300 << 10, previous.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    const QString target = folder.Path("file");

    TJoinJob job = folder.Job(target, folder.Source.size());
    job.ChunkBytes = 64 << 10; // each part is settled and punched on its own
    const TJoinResult full = JoinParts(job);
    // The limit and the filler are removed before the checks, so the retry has room.
    setrlimit(RLIMIT_FSIZE, &previous);
    QFile::remove(filler);

    EXPECT_EQ(full.Failure, TJoinFailure::CouldntWrite);
    // The failure names ".0", the file that was growing.
    EXPECT_EQ(full.FileName, Name(folder.Part(0)));
    EXPECT_EQ(full.Error, GetParam().Error);
    EXPECT_EQ(ReadWholeFile(folder.Part(0)).left(200 << 10), folder.Source.left(200 << 10));
    for (qint64 start : {200 << 10, 400 << 10})
        EXPECT_EQ(QFileInfo(folder.Part(start)).size(), 200 << 10) << "part " << start << " keeps its size";
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(folder.Journal()));

    // The same job, run again once there is room, joins from what was kept.
    const TJoinResult retry = JoinParts(job);
    ASSERT_TRUE(retry.Ok()) << retry.FileName << " " << retry.Error;
    EXPECT_EQ(ReadWholeFile(target), folder.Source);
}

INSTANTIATE_TEST_SUITE_P(JoinParts, FullDisk,
                         testing::Values(FullDiskCase{"FullTmpfs", true, ENOSPC},
                                         FullDiskCase{"FileSizeLimit", false, EFBIG}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(JoinParts, StoppedInTheMiddleLeavesTheFilesForAnotherJoin)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(300000);
    folder.WriteChain({0, 100000, 200000});
    TJoinJob job = folder.Job(folder.Path("file"), 300000);
    // With 4096-byte chunks, the stop comes partway through the part at 100000.
    job.ChunkBytes = 4096;

    // The callback asks to stop once 150000 bytes are done.
    const TJoinResult stopped = JoinParts(job, [](qint64 done, qint64) { return done < 150000; });

    EXPECT_EQ(stopped.Failure, TJoinFailure::Stopped);
    EXPECT_EQ(ReadWholeFile(folder.Part(0)).left(100000), folder.Source.left(100000)) << ".0 keeps its own bytes";
    // FirstPartBytes for the parts' folder must not exceed the first part's 100000-byte range.
    EXPECT_LE(FirstPartBytes(Name(folder.Tmp()), 100000), 100000);
    for (qint64 start : {100000, 200000})
        EXPECT_EQ(QFileInfo(folder.Part(start)).size(), 100000) << "part " << start << " keeps its size";
    ASSERT_TRUE(JoinParts(job).Ok());
    EXPECT_EQ(ReadWholeFile(folder.Path("file")), folder.Source);
}

TEST(JoinParts, PartsStayUntilTheHandOverLetsThemGo)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(150);
    for (const std::vector<qint64>& starts : {std::vector<qint64>{0}, std::vector<qint64>{0, 100}}) {
        folder.WriteChain(starts);
        const QString target = folder.Path("file");
        bool placedBeforeHandOver = false;
        // The third argument runs once the target is placed. Returning false here keeps the parts,
        // so the test can join them again.
        EXPECT_TRUE(JoinParts(folder.Job(target, 150), {}, [&] {
            placedBeforeHandOver = ReadWholeFile(target) == folder.Source;
            return false;
        }).Ok());
        EXPECT_TRUE(placedBeforeHandOver);
        EXPECT_EQ(ReadWholeFile(folder.Part(0)), folder.Source) << "the target was built in .0";

        // As after a crash before the owner recorded the success: joined again.
        QFile::remove(target);
        // The same as after a crash before the owner recorded the success: the parts that were
        // kept are joined again, and afterwards only "file" remains.
        ASSERT_TRUE(JoinParts(folder.Job(target, 150)).Ok());
        EXPECT_EQ(ReadWholeFile(target), folder.Source);
        EXPECT_EQ(folder.Files(), QStringList{"file"});
        QFile::remove(target);
    }
}

// What a join or a settling killed at some step leaves behind, for a chain of parts at
// 0, 100, 200 of a 250-byte file.
struct CrashState {
    const char* Name;
    qint64 Settled;      // bytes of each part settled into the built file (and punched)
    const char* Journal; // replaces the journal; nullptr: as settling left it
    bool StaleFiles = false;  // a half-written journal aside, a half-copied target aside, and
                              // without settling a target an earlier version built beside the parts
    bool TargetDone = false;  // placed, before the hand-over let the parts go
};

void PrintTo(const CrashState& c, std::ostream* out)
{
    *out << c.Name;
}

class AfterACrash : public testing::TestWithParam<CrashState> {};

TEST_P(AfterACrash, JoiningAgainContinuesWhereItStopped)
{
    const CrashState& state = GetParam();
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(250);
    const QString target = folder.Path("out/file.bin");
    ASSERT_TRUE(QDir().mkpath(folder.Path("out")));
    folder.WriteChain({0, 100, 200});
    const TJoinJob job = folder.Job(target, 250);
    if (state.Settled > 0) {
        // The last part only holds bytes 200 to 250, so its settled amount is capped at 50.
        ASSERT_TRUE(SettleParts(job, {{0, state.Settled}, {100, state.Settled}, {200, qMin<qint64>(state.Settled, 50)}}).Ok());
    }
    if (state.Journal) {
        ASSERT_TRUE(WriteWholeFile(folder.Journal(), state.Journal));
    }
    if (state.StaleFiles) {
        // The stale files are a half-written journal aside and a half-copied target under its
        // temporary name. With nothing settled, there is also a 300-byte leftover beside the
        // parts.
        ASSERT_TRUE(WriteWholeFile(folder.Journal() + ".tmp", "1"));
        ASSERT_TRUE(WriteWholeFile(QString::fromStdString(TargetTempFileName(Name(target))), "half"));
        if (state.Settled == 0)
            ASSERT_TRUE(WriteWholeFile(folder.Leftover(), QByteArray(300, 'x')));
    }
    if (state.TargetDone) {
        // The target is already complete, as when the rename happened but the parts were not yet
        // removed.
        ASSERT_TRUE(WriteWholeFile(target, folder.Source));
    }

    // Whatever the state, the join must end with the complete target, no parts, and only
    // "file.bin" in "out".
    const TJoinResult result = JoinParts(job);

    ASSERT_TRUE(result.Ok()) << result.FileName;
    EXPECT_EQ(ReadWholeFile(target), folder.Source);
    EXPECT_EQ(folder.Files(), QStringList());
    EXPECT_EQ(QDir(folder.Path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"file.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    JoinParts, AfterACrash,
    testing::Values(CrashState{"BeforeAnyJournal", 0, nullptr, true},
                    CrashState{"AfterSomeSettling", 60, nullptr},
                    CrashState{"AfterSettlingAndAStaleCopy", 60, nullptr, true},
                    CrashState{"AfterTheRenameOntoTheTarget", 100, nullptr, false, true},
                    // Not trusted: built anew from the parts, which were never punched.
                    CrashState{"ForeignJournal", 0, "100 100\n"},
                    CrashState{"JournalClaimingBytesNotYetInZero", 0, "built 250\n0 150\nend 1\n"}),
    [](const auto& info) { return std::string(info.param.Name); });
}
