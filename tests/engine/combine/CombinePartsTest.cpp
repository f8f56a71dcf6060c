/*
 * Tests the asynchronous combiner that joins a download's part files into its target and reports
 * the outcome through a callback. Each test writes parts into a temporary JoinFolder and builds a
 * record that points at them. It then spins the event loop until the callback has fired and
 * TCombineParts::RunningThreads() is back at zero. The checks cover the progress shown as the
 * record's status and the order of sync, hand-over and part removal. They also cover failure
 * messages that keep the parts, the virus checker run, and a combiner destroyed while it works.
 */
#include "JoinFolder.h"

#include "engine/CombineParts.h"
#include "platform/ini/GroupSync.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {
class CombineParts : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(folder.IsValid());
    }

    // A record of a finished download whose parts lie in the folder.
    std::unique_ptr<TLocalDownloadinfo> Record(qint64 fileSize, const QString& target = QString())
    {
        // The record gets a null first argument and folder.Tmp() as the place where its parts lie.
        auto record = std::make_unique<TLocalDownloadinfo>(nullptr, folder.Tmp());
        // An empty target falls back to Target(), so callers pass a path only to try another
        // destination, as the failure cases do.
        record->LocalFileName = target.isEmpty() ? Target() : target;
        record->FileSize = fileSize;
        return record;
    }
    QString Target() const { return folder.Path("out/file.bin"); }

    // Starts a combiner and waits for its result.
    TCombineResult Combine(TLocalDownloadinfo& record, QStringList* statuses = nullptr)
    {
        // Stays empty until the result callback fires, which is what the first wait below polls
        // for.
        std::optional<TCombineResult> result;
        TCombineParts combiner(record, [&](const TCombineResult& r) { result = r; });
        // Updates only arrive while the event loop runs below, so setting OnUpdateInfo after
        // construction still catches the first one, as the 0% status in the first test shows.
        combiner.OnUpdateInfo = [&] {
            if (statuses)
                *statuses << record.Status();
        };
        // EXPECT rather than ASSERT, because this helper must return a value; on a time-out it
        // falls through to the fallback result.
        EXPECT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(combiner.Finished());
        // After a success the worker still removes ".0".
        EXPECT_TRUE(ProcessEventsUntil([] { return TCombineParts::RunningThreads() == 0; }));
        // A missing result becomes a failure with its own message, so the callers' checks of Ok
        // and Message fail visibly instead of reading an empty optional.
        return result.value_or(TCombineResult{false, "no result"});
    }

    JoinFolder folder;
};

TEST_F(CombineParts, ShowsItsProgressAsTheStatusAndReportsSuccess)
{
    // A 150-byte source split into parts starting at 0 and 100, so the second part holds 50 bytes.
    folder.Source = JoinFolder::Pattern(150);
    folder.WriteChain({0, 100});
    const auto record = Record(150);
    QStringList statuses;

    const TCombineResult result = Combine(*record, &statuses);

    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Message, QString());
    // 67% is 100 of 150 bytes rounded, so progress is reported after the first part and again at
    // the end.
    EXPECT_EQ(statuses, QStringList({"Combining files (0%)", "Combining files (67%)", "Combining files (100%)"}));
    EXPECT_EQ(ReadWholeFile(Target()), folder.Source);
    EXPECT_FALSE(QFile::exists(folder.Part(0)));
    EXPECT_FALSE(QFile::exists(folder.Part(100)));
}

// The placed file is made durable by a shared sync pass, not a sync of its own, before
// the owner hears of it (and may say "Done") and before the parts go.
TEST_F(CombineParts, SuccessIsReportedAfterASyncPassWhileTheZeroPartIsStillThere)
{
    folder.Source = JoinFolder::Pattern(150);
    folder.WriteChain({0, 100});
    const auto record = Record(150);
    bool zeroThere = false;
    bool targetThere = false;
    // The baseline count of shared sync passes, taken before the combiner starts.
    const int passes = GroupSync().Passes();
    int passesAtHandOver = passes;
    // The callback samples the disk at the moment of hand-over, before the worker may remove ".0".
    TCombineParts combiner(*record, [&](const TCombineResult&) {
        zeroThere = QFile::exists(folder.Part(0));
        targetThere = ReadWholeFile(Target()) == folder.Source;
        passesAtHandOver = GroupSync().Passes();
    });

    // Waits for the worker thread as well, since it removes ".0" after the callback.
    ASSERT_TRUE(ProcessEventsUntil([&] { return combiner.Finished() && TCombineParts::RunningThreads() == 0; }));
    EXPECT_TRUE(zeroThere);
    EXPECT_TRUE(targetThere);
    EXPECT_GT(passesAtHandOver, passes);
    EXPECT_EQ(folder.Files(), QStringList());
}

TEST_F(CombineParts, UnknownSizeJoinsTheSinglePart)
{
    folder.Source = JoinFolder::Pattern(1234);
    folder.WriteChain({0});
    // Size -1: the single part at 0 is the whole 1234-byte file, so only 0% and 100% appear.
    const auto record = Record(-1);
    QStringList statuses;

    EXPECT_TRUE(Combine(*record, &statuses).Ok);
    EXPECT_EQ(statuses, QStringList({"Combining files (0%)", "Combining files (100%)"}));
    EXPECT_EQ(ReadWholeFile(Target()), folder.Source);
}

TEST_F(CombineParts, FailureNamesTheFileAndKeepsTheParts)
{
    folder.Source = JoinFolder::Pattern(150);
    // Only part 0, holding 100 bytes, is written, so the part at 100 is missing and the first case
    // fails to open it.
    folder.WriteParts({{0, 100}});
    // "plain" is a regular file, so the second case cannot open "plain/file.bin".
    ASSERT_TRUE(WriteWholeFile(folder.Path("plain"), "x"));
    const struct {
        QString Target;
        QString Message;
    } cases[] = {
        {Target(), "Couldn't open " + folder.Part(100)},
        {folder.Path("plain/file.bin"), "Couldn't open " + folder.Path("plain/file.bin")},
    };
    for (const auto& c : cases) {
        const auto record = Record(150, c.Target);
        const TCombineResult result = Combine(*record);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Message, c.Message);
        // After either failure ".0" still holds exactly the first 100 source bytes.
        EXPECT_EQ(ReadWholeFile(folder.Part(0)), folder.Source.left(100));
    }
}

TEST_F(CombineParts, VirusCheckerIsStartedOnTheNewFileOnlyAfterSuccess)
{
    // The script appends its first two arguments to "checker.sh.log"; the expected line shows the
    // configured "--scan" first and the new file's path second.
    ASSERT_TRUE(WriteWholeFile(Path("checker.sh"), "printf '%s|%s\\n' \"$1\" \"$2\" >> \"$0.log\"\n"));
    ASSERT_TRUE(Write(Setting::VirusChecking, true));
    ASSERT_TRUE(Write(Setting::AntivirusExecutablePath, "/bin/sh"));
    ASSERT_TRUE(Write(Setting::AntivirusExecutableParameters, Path("checker.sh") + " --scan"));
    folder.Source = JoinFolder::Pattern(150);
    folder.WriteParts({{0, 100}});

    const auto failing = Record(150);
    // This join fails for lack of the part at 100, and the checker must not run for it.
    EXPECT_FALSE(Combine(*failing).Ok);
    folder.WriteChain({0, 100});
    const auto joined = Record(150);
    EXPECT_TRUE(Combine(*joined).Ok);

    const QString logFile = Path("checker.sh.log");
    // The checker may still be running when Combine returns, so the test waits for a complete
    // line.
    EXPECT_TRUE(ProcessEventsUntil([&] { return ReadWholeFile(logFile).endsWith('\n'); }));
    EXPECT_EQ(QString::fromUtf8(ReadWholeFile(logFile)), "--scan|" + Target() + "\n") << "once, for the success";
}

// When the owner destroys the combiner while it works.
enum class DestroyAt { Construction, FirstProgress, HalfWay, FilesCombined };
// Indexed by DestroyAt in enum order, for both PrintTo and the test names.
const char* const DestroyAtNames[] = {"RightAfterConstruction", "InItsFirstProgress", "HalfWay", "InOnFilesCombined"};

void PrintTo(DestroyAt at, std::ostream* out)
{
    *out << DestroyAtNames[int(at)];
}

class CombinerDestroyed : public CombineParts, public testing::WithParamInterface<DestroyAt> {};

TEST_P(CombinerDestroyed, ReachesNeitherItNorTheRecordAndLeavesTheFilesJoinable)
{
    // Four 1 MiB parts of a 4 MiB file give a 50% status after the second part and time to destroy
    // the combiner mid-work.
    folder.Source = JoinFolder::Pattern(4 << 20);
    folder.WriteChain({0, 1 << 20, 2 << 20, 3 << 20});
    auto record = Record(4 << 20);
    int eventsAfterDestruction = 0;
    bool destroyed = false;
    std::unique_ptr<TCombineParts> combiner;
    combiner = std::make_unique<TCombineParts>(*record, [&](const TCombineResult&) {
        // Adds 1 for each call that comes after destruction; the total must stay 0.
        eventsAfterDestruction += destroyed;
        if (GetParam() == DestroyAt::FilesCombined) {
            combiner.reset();
            destroyed = true;
        }
    });
    const auto destroyIn = [&](const QString& status) {
        const bool now = (GetParam() == DestroyAt::FirstProgress && status.endsWith("(0%)")) ||
                         (GetParam() == DestroyAt::HalfWay && status.endsWith("(50%)"));
        if (now) {
            combiner.reset();
            destroyed = true;
        }
    };
    combiner->OnUpdateInfo = [&] {
        eventsAfterDestruction += destroyed;
        destroyIn(record->Status());
    };
    // Destroyed before the event loop has run even once.
    if (GetParam() == DestroyAt::Construction) {
        combiner.reset();
        destroyed = true;
    }
    // Waits for the worker thread to end as well, so the record can be released safely.
    ASSERT_TRUE(ProcessEventsUntil([&] { return destroyed && TCombineParts::RunningThreads() == 0; }));
    record.reset(); // the worker has ended: nothing may reach the record any more
    // Extra event processing lets any late queued update or result show up in the counter.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(eventsAfterDestruction, 0);

    // For every earlier point, a new combiner must join what was left; at FilesCombined the target
    // is already placed.
    if (GetParam() != DestroyAt::FilesCombined) {
        const auto again = Record(4 << 20);
        EXPECT_TRUE(Combine(*again).Ok);
    }
    EXPECT_EQ(ReadWholeFile(Target()), folder.Source);
    EXPECT_EQ(folder.Files(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(CombineParts, CombinerDestroyed,
                         testing::Values(DestroyAt::Construction, DestroyAt::FirstProgress, DestroyAt::HalfWay,
                                         DestroyAt::FilesCombined),
                         [](const auto& info) { return std::string(DestroyAtNames[int(info.param)]); });
}
