#include "JoinFolder.h"

#include "engine/BuildJournal.h"
#include "engine/PartJoin.h"
#include "engine/TargetBuilder.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 Size = 600'000;

std::string Name(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}
const std::vector<qint64> Starts{0, 200'000, 400'000};

std::vector<TPartCount> Counts(qint64 each)
{
    std::vector<TPartCount> counts;
    for (qint64 start : Starts)
        counts.push_back({start, each});
    return counts;
}

// The parts (at Starts) holding their first `each` bytes of the source.
void WriteGrown(const JoinFolder& folder, qint64 each)
{
    for (qint64 start : Starts)
        folder.WritePart(start, folder.Source.mid(start, each));
}

TExtents JournalOf(const JoinFolder& folder)
{
    TExtents extents;
    EXPECT_TRUE(ParseJournal(ReadWholeFile(folder.Journal()).toStdString(), Size, extents));
    return extents;
}

// Allocated bytes of a file: less than its size once blocks are punched out of it.
qint64 AllocatedBytes(const QString& path)
{
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
}

TEST(SettleParts, BuildsInStepsPunchesThePartsKeepingTheirSizesAndTheJoinTakesTheRest)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(Size);
    const TJoinJob job = folder.Job(folder.Path("file.bin"), Size);
    for (qint64 each : {50'000, 150'000}) {
        WriteGrown(folder, each);
        const TJoinResult result = SettleParts(job, Counts(each));
        ASSERT_TRUE(result.Ok()) << result.FileName << " " << result.Error;
        EXPECT_EQ(JournalOf(folder), (TExtents{{0, each}, {200'000, 200'000 + each}, {400'000, 400'000 + each}}));
        const QByteArray built = ReadWholeFile(folder.Part(0));
        ASSERT_EQ(built.size(), 400'000 + each) << "built into .0";
        for (qint64 start : Starts)
            EXPECT_EQ(built.mid(start, each), folder.Source.mid(start, each)) << start;
        EXPECT_EQ(FirstPartBytes(Name(folder.Tmp()), 200'000), each) << "resume reads .0's own bytes";
        for (qint64 start : {200'000, 400'000})
            EXPECT_EQ(QFileInfo(folder.Part(start)).size(), each) << "resume reads the part's size";
    }
    // The last range is complete; the others still grow.
    folder.WritePart(400'000, folder.Source.mid(400'000));
    ASSERT_TRUE(SettleParts(job, {{0, 150'000}, {200'000, 150'000}, {400'000, 200'000}}).Ok());
    if (AllocatedBytes(folder.Part(400'000)) >= 200'000)
        GTEST_SKIP() << "the file system does not punch holes";
    EXPECT_LT(AllocatedBytes(folder.Part(400'000)), 8192) << "its settled blocks are punched out";

    // The bytes punched out of the parts come from the target, the rest from the parts.
    folder.WritePart(0, folder.Source.mid(0, 200'000));
    folder.WritePart(200'000, folder.Source.mid(200'000, 200'000));
    const TJoinResult joined = JoinParts(job);
    ASSERT_TRUE(joined.Ok()) << joined.FileName;
    EXPECT_EQ(ReadWholeFile(folder.Path("file.bin")), folder.Source);
    EXPECT_EQ(folder.Files(), QStringList{"file.bin"});
}

// A part file may hold bytes past what counts (a range whose end moved back, a block
// written whole): they never reach the target.
TEST(SettleParts, SettlesOnlyWhatIsCounted)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(Size);
    WriteGrown(folder, 100'000);
    QFile part(folder.Part(0));
    ASSERT_TRUE(part.open(QIODevice::Append));
    part.write(QByteArray(50'000, 'x'));
    part.close();
    const TJoinJob job = folder.Job(folder.Path("file.bin"), Size);
    ASSERT_TRUE(SettleParts(job, Counts(100'000)).Ok());
    EXPECT_EQ(JournalOf(folder).front(), (TExtent{0, 100'000}));

    WriteGrown(folder, 200'000);
    ASSERT_TRUE(JoinParts(job).Ok());
    EXPECT_EQ(ReadWholeFile(folder.Path("file.bin")), folder.Source);
}

struct DistrustCase {
    const char* Name;
    const char* Journal; // %1: nothing; written as it stands
    bool Leftover = false; // a target an earlier version built beside the parts
    bool ShortenPart = false; // the last part lost bytes the journal claims (a power cut)
};

void PrintTo(const DistrustCase& c, std::ostream* out)
{
    *out << c.Name;
}

class Distrusted : public testing::TestWithParam<DistrustCase> {};

// A journal that cannot be trusted goes, ".0" loses what was built into it and the other
// parts are cut back to their first holes: what was punched out is fetched again, never
// taken as zeros.
TEST_P(Distrusted, JournalGoesAndThePartsAreCutBackToTheirFirstHoles)
{
    const DistrustCase& c = GetParam();
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(Size);
    const TJoinJob job = folder.Job(folder.Path("file.bin"), Size);
    WriteGrown(folder, 150'000);
    ASSERT_TRUE(SettleParts(job, Counts(150'000)).Ok());
    if (c.Journal)
        ASSERT_TRUE(WriteWholeFile(folder.Journal(), c.Journal));
    if (c.Leftover)
        ASSERT_TRUE(WriteWholeFile(folder.Leftover(), QByteArray(Size, 'x')));
    if (c.ShortenPart)
        ASSERT_TRUE(QFile::resize(folder.Part(400'000), 100'000));

    CheckBuiltTarget(job, Starts);

    EXPECT_FALSE(QFile::exists(folder.Journal()));
    EXPECT_FALSE(QFile::exists(folder.Leftover()));
    for (qint64 start : Starts) {
        const QByteArray part = ReadWholeFile(folder.Part(start));
        EXPECT_EQ(part, folder.Source.mid(start, part.size())) << "part " << start << " holds only true bytes";
    }
    // As the resumed download fetches what the parts miss.
    WriteGrown(folder, 200'000);
    ASSERT_TRUE(JoinParts(job).Ok());
    EXPECT_EQ(ReadWholeFile(folder.Path("file.bin")), folder.Source);
}

INSTANTIATE_TEST_SUITE_P(
    CheckBuiltTarget, Distrusted,
    testing::Values(DistrustCase{"Garbled", "built 600000\n0 15x000\nend 1\n"},
                    DistrustCase{"Torn", "built 600000\n0 150000\n200000 350000\n"},
                    DistrustCase{"OfAnotherSize", "built 700000\n0 150000\nend 1\n"},
                    DistrustCase{"OverlappingExtents", "built 600000\n0 150000\n100000 160000\nend 2\n"},
                    DistrustCase{"ClaimingMoreThanThePartsHold", "built 600000\n0 180000\nend 1\n"},
                    DistrustCase{"ClaimingAcrossAGap", "built 600000\n0 250000\nend 1\n"},
                    DistrustCase{"BesideALeftoverTargetOfAnEarlierVersion", nullptr, true},
                    DistrustCase{"AfterAPowerCutShortenedAPart", nullptr, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CheckBuiltTarget, KeepsATrustedJournalAndThePunchedParts)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(Size);
    const TJoinJob job = folder.Job(folder.Path("file.bin"), Size);
    WriteGrown(folder, 150'000);
    ASSERT_TRUE(SettleParts(job, Counts(150'000)).Ok());
    const QByteArray journal = ReadWholeFile(folder.Journal());

    CheckBuiltTarget(job, Starts);

    EXPECT_EQ(ReadWholeFile(folder.Journal()), journal);
    EXPECT_EQ(FirstPartBytes(Name(folder.Tmp()), 200'000), 150'000);
    for (qint64 start : {200'000, 400'000})
        EXPECT_EQ(QFileInfo(folder.Part(start)).size(), 150'000);
    WriteGrown(folder, 200'000); // settled bytes rewritten: the join takes the target's
    ASSERT_TRUE(JoinParts(job).Ok());
    EXPECT_EQ(ReadWholeFile(folder.Path("file.bin")), folder.Source);
}

struct FirstPartCase {
    const char* Name;
    qint64 Own;       // bytes slot 0 wrote from byte 0
    qint64 NextStart; // the next part's start, where building into ".0" begins
    qint64 Built;     // bytes built at NextStart
    bool Journaled;   // the journal holds [0, Own) and the built bytes
    qint64 Expected;  // -1: at most Own, and not far below it
};

void PrintTo(const FirstPartCase& c, std::ostream* out)
{
    *out << c.Name;
}

class FirstPart : public testing::TestWithParam<FirstPartCase> {};

// Resume counts what slot 0 wrote, never the zeros between it and the bytes built past
// its range, also where both share a block.
TEST_P(FirstPart, CountsOnlyItsOwnBytes)
{
    const FirstPartCase& c = GetParam();
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(c.NextStart + c.Built);
    folder.WritePart(0, folder.Source.left(c.Own));
    if (c.Built > 0) {
        QFile zero(folder.Part(0));
        ASSERT_TRUE(zero.open(QIODevice::ReadWrite) && zero.seek(c.NextStart));
        ASSERT_EQ(zero.write(folder.Source.mid(c.NextStart)), c.Built);
    }
    folder.WritePart(c.NextStart, folder.Source.mid(c.NextStart));
    if (c.Journaled) {
        TExtents extents{{0, c.Own}};
        AddExtent(extents, {c.NextStart, c.NextStart + c.Built});
        ASSERT_TRUE(WriteWholeFile(folder.Journal(), QByteArray::fromStdString(FormatJournal(folder.Source.size(), extents))));
    }

    const qint64 own = FirstPartBytes(Name(folder.Tmp()), c.NextStart);

    if (c.Expected >= 0) {
        EXPECT_EQ(own, c.Expected);
    } else {
        EXPECT_LE(own, c.Own);
        EXPECT_GE(own, c.Own - (1 << 18)) << "at most a few blocks are fetched again";
    }
    EXPECT_EQ(FirstPartBytes(Name(folder.Tmp())), own) << "the next part found by listing the folder";
}

INSTANTIATE_TEST_SUITE_P(
    FirstPartBytes, FirstPart,
    testing::Values(FirstPartCase{"NothingBuiltItsSize", 300'000, 1'000'000, 0, false, 300'000},
                    FirstPartCase{"JournaledWhatItHolds", 300'000, 1'000'000, 100'000, true, 300'000},
                    FirstPartCase{"CompleteAndJournaled", 1'000'001, 1'000'001, 100'000, true, 1'000'001},
                    FirstPartCase{"UnjournaledFarBelowTheBuiltBytes", 300'000, 1'000'000, 100'000, false, -1},
                    FirstPartCase{"UnjournaledInTheBlockOfTheFirstBuiltByte", 1'000'000, 1'000'001, 100'000, false, -1},
                    FirstPartCase{"UnjournaledInTheBlockBeforeIt", 996'000, 1'000'001, 100'000, false, -1},
                    FirstPartCase{"UnjournaledAlignedNextPart", 1'040'000, 1'048'576, 100'000, false, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BuildJournal, MergesTouchingExtentsAndReadsBackWhatItWrote)
{
    TExtents extents;
    for (TExtent extent : {TExtent{10, 20}, TExtent{30, 40}, TExtent{20, 30}, TExtent{0, 5}, TExtent{35, 50}})
        AddExtent(extents, extent);
    EXPECT_EQ(extents, (TExtents{{0, 5}, {10, 50}}));
    EXPECT_EQ(CoveredUpTo(extents, 12), 50);
    EXPECT_EQ(CoveredUpTo(extents, 7), 7);
    EXPECT_EQ(NextCovered(extents, 7, 100), 10);
    TExtents read;
    ASSERT_TRUE(ParseJournal(FormatJournal(60, extents), 60, read));
    EXPECT_EQ(read, extents);
    EXPECT_FALSE(ParseJournal(FormatJournal(60, extents), 50, read)) << "another size";
    EXPECT_FALSE(ParseJournal(FormatJournal(60, extents) + "x", 60, read)) << "trailing bytes";
}

TEST(TargetBuilder, ReportsOnItsOwnThreadAndTakesOneStepAtATime)
{
    JoinFolder folder;
    folder.Source = JoinFolder::Pattern(Size);
    WriteGrown(folder, 100'000);
    TTargetBuilder builder(folder.Tmp(), Size);
    std::optional<TJoinResult> result;
    builder.OnSettled = [&](const TJoinResult& r) { result = r; };
    ASSERT_TRUE(builder.Settle(Counts(100'000)));
    EXPECT_TRUE(builder.Busy());
    EXPECT_FALSE(builder.Settle(Counts(100'000)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->Ok());
    EXPECT_FALSE(builder.Busy());
    EXPECT_EQ(CoveredBytes(JournalOf(folder)), 300'000);
}
}
