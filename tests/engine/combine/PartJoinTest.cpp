/*
 * Tests JoinParts over part files written by JoinFolder. A table of chains must either join into
 * the target and leave the folder empty, or fail naming the first part it cannot follow while
 * every part keeps its bytes and no journal stays behind. Further tests cover progress reports
 * after a settle, unusable targets, an existing target that changes only through the final rename,
 * and the joined file's mode under two umasks. Each test makes its own folder and Source, so no
 * files are shared between them.
 */
#include "JoinFolder.h"

#include "engine/PartJoin.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Parts = std::vector<std::pair<qint64, qint64>>;

// Gives the byte form that result.FileName is compared against.
std::string Name(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

struct ChainCase {
    const char* Name;
    Parts Written;            // (start, size), bytes from the source at those places
    qint64 FileSize;          // the record's
    qint64 FailingPart;       // -1: joined; else the part named by "Couldn't open"
    qint64 TargetSize;        // of a joined target
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ChainCase& c, std::ostream* out)
{
    *out << c.Name;
}

class PartChains : public testing::TestWithParam<ChainCase> {};

TEST_P(PartChains, JoinOrFailWithoutLosingAByte)
{
    const ChainCase& c = GetParam();
    JoinFolder folder;
    // 262144 bytes, more than any case writes.
    folder.Source = JoinFolder::Pattern(1 << 18);
    folder.WriteParts(c.Written);
    // The subfolder "out" is not created here.
    const QString target = folder.Path("out/file.bin");

    const TJoinResult result = JoinParts(folder.Job(target, c.FileSize));

    if (c.FailingPart < 0) {
        ASSERT_TRUE(result.Ok()) << result.FileName;
        // With ZeroPartLongerThanTheFileIsKept, the 200 bytes in ".0" outlast the file size of
        // 150, and all 200 are expected.
        EXPECT_EQ(ReadWholeFile(target), folder.Source.left(c.TargetSize));
        EXPECT_EQ(folder.Files(), QStringList()) << "parts, journal and .0 are gone";
        return;
    }
    EXPECT_EQ(result.Failure, TJoinFailure::CouldntOpen);
    // The expected names follow the chain by part sizes: in PartLongerThanItsRange, 100 bytes at 0
    // lead to part 100, whose 60 bytes lead to part 160, which does not exist.
    EXPECT_EQ(result.FileName, Name(folder.Part(c.FailingPart)));
    EXPECT_FALSE(QFile::exists(target));
    for (const auto& [start, size] : c.Written)
        EXPECT_EQ(ReadWholeFile(folder.Part(start)), folder.Source.mid(start, size)) << "part " << start;
    EXPECT_FALSE(QFile::exists(folder.Journal()));
}

INSTANTIATE_TEST_SUITE_P(
    JoinParts, PartChains,
    testing::Values(ChainCase{"TwoParts", {{0, 100}, {100, 50}}, 150, -1, 150},
                    ChainCase{"PartsOfExactly64KiB", {{0, 65536}, {65536, 65536}}, 131072, -1, 131072},
                    ChainCase{"UnknownSizeTakesTheZeroPart", {{0, 250}}, -1, -1, 250},
                    ChainCase{"NotYetKnownSizeTakesTheZeroPart", {{0, 250}}, 0, -1, 250},
                    ChainCase{"ZeroPartLongerThanTheFileIsKept", {{0, 200}}, 150, -1, 200},
                    ChainCase{"MissingSecondPart", {{0, 100}}, 150, 100, 0},
                    ChainCase{"MissingZeroPart", {{100, 50}}, 150, 0, 0},
                    ChainCase{"GapInTheChain", {{0, 100}, {120, 30}}, 150, 100, 0},
                    ChainCase{"EmptyPart", {{0, 100}, {100, 0}}, 150, 100, 0},
                    ChainCase{"PartLongerThanItsRange", {{0, 100}, {100, 60}, {150, 50}}, 200, 160, 0},
                    // ".0" holds bytes past its range at their own places: the next part's
                    // bytes are copied over them.
                    ChainCase{"ZeroPartLongerThanItsRange", {{0, 120}, {100, 50}}, 150, -1, 150}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JoinParts, ProgressCountsWhatIsBuiltAsDoneAndEndsAtTheFileSize)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(150);
    folder.WriteChain({0, 100, 120});
    // Settles the first 100 bytes of part 0 beforehand, so the first report already counts them as
    // done.
    ASSERT_TRUE(SettleParts(folder.Job({}, 150), {{0, 100}}).Ok());
    std::vector<std::pair<qint64, qint64>> reports;

    const TJoinResult result = JoinParts(folder.Job(folder.Path("file"), 150), [&](qint64 done, qint64 total) {
        reports.emplace_back(done, total);
        return true;
    });

    ASSERT_TRUE(result.Ok());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(qint64(100), qint64(150)));
    EXPECT_EQ(reports.back(), std::make_pair(qint64(150), qint64(150)));
    // The pairs are sorted while total stays at 150 and done never falls.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST(JoinParts, UnusableTargetFailsBeforeAnyPartIsTouched)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(150);
    folder.WriteChain({0, 100});
    ASSERT_TRUE(WriteWholeFile(folder.Path("plain"), "x"));
    ASSERT_TRUE(QDir().mkpath(folder.Path("folder")));

    // Covers a path below a plain file, an existing folder and an empty name; each must fail
    // naming that target and leave both parts whole.
    for (const QString& target : {folder.Path("plain/sub/file"), folder.Path("folder"), QString()}) {
        const TJoinResult result = JoinParts(folder.Job(target, 150));
        EXPECT_EQ(result.Failure, TJoinFailure::CouldntOpen) << target.toStdString();
        EXPECT_EQ(result.FileName, Name(target));
        EXPECT_EQ(ReadWholeFile(folder.Part(0)), folder.Source.left(100));
        EXPECT_EQ(ReadWholeFile(folder.Part(100)), folder.Source.mid(100));
    }
}

TEST(JoinParts, ExistingTargetIsReplacedOnlyByTheFinalRename)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(200000);
    folder.WriteChain({0, 70000, 140000});
    const QString target = folder.Path("file");
    ASSERT_TRUE(WriteWholeFile(target, "old content"));
    // The descriptor keeps the old file open, so after the rename it still reads the old inode.
    const int held = open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    // A failing join leaves it alone.
    QFile::rename(folder.Part(140000), folder.Path("aside"));
    EXPECT_FALSE(JoinParts(folder.Job(target, 200000)).Ok());
    EXPECT_EQ(ReadWholeFile(target), "old content");
    QFile::rename(folder.Path("aside"), folder.Part(140000));

    bool oldWhileJoining = true;
    TJoinJob job = folder.Job(target, 200000);
    // Small chunks give many progress calls, and each one checks that the target is unchanged.
    job.ChunkBytes = 4096;
    const TJoinResult result = JoinParts(job, [&](qint64, qint64) {
        oldWhileJoining = oldWhileJoining && ReadWholeFile(target) == "old content";
        return true;
    });
    ASSERT_TRUE(result.Ok());
    EXPECT_TRUE(oldWhileJoining);
    EXPECT_EQ(ReadWholeFile(target), folder.Source);
    // Zeroed and longer than the 11 bytes read, so the buffer stays terminated for EXPECT_STREQ.
    char bytes[32] = {};
    EXPECT_EQ(pread(held, bytes, sizeof bytes, 0), 11) << "the old file was never written into";
    EXPECT_STREQ(bytes, "old content");
    close(held);
}

struct ModeCase {
    mode_t Umask;
    mode_t Expected;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << "umask " << std::oct << c.Umask;
}

class ResultMode : public testing::TestWithParam<ModeCase> {};

TEST_P(ResultMode, IsWhatTheUmaskGivesANewFile)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(150);
    folder.WriteChain({0, 100}); // owner-only parts
    // Restored straight after the join so that later tests keep the process umask. The parts are
    // 0600, so the mode comes from the umask: 0666 & ~022 gives 0644 and 0666 & ~077 gives 0600.
    const mode_t previous = umask(GetParam().Umask);
    const TJoinResult result = JoinParts(folder.Job(folder.Path("file"), 150));
    umask(previous);

    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(ModeOf(folder.Path("file")), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(JoinParts, ResultMode, testing::Values(ModeCase{022, 0644}, ModeCase{077, 0600}));
}

