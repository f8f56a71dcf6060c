// What a rewrite costs in syncs, and the shared sync passes.
#include "platform/ini/AtomicFile.h"
#include "platform/ini/GroupSync.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {
class DurabilityTest : public TempHomeTest {};
}

TEST_F(DurabilityTest, EachSyncModeReplacesTheFileWithItsOwnNumberOfSyncs)
{
    const struct {
        TFileSync sync;
        bool exists;
        int syncs; // the file, and the folder for a new one
    } cases[] = {
        {TFileSync::None, false, 0},
        {TFileSync::None, true, 0},
        {TFileSync::Content, false, 2},
        {TFileSync::Content, true, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // n++ gives each case its own file, so an existing file comes only from WriteWholeFile
        // below.
        const QString file = Path(QStringLiteral("f%1.dat").arg(n++));
        if (c.exists)
            ASSERT_TRUE(WriteWholeFile(file, "old"));
        const int before = AtomicFileSyncs();
        ASSERT_TRUE(WriteFileAtomically(file, "new", 0600, c.sync));
        // AtomicFileSyncs is a running count, so the difference isolates this one write.
        EXPECT_EQ(AtomicFileSyncs() - before, c.syncs);
        EXPECT_EQ(ReadWholeFile(file), "new");
    }
    // A temporary matching *.tmp-* left behind by any case would show here.
    EXPECT_EQ(QDir(Home()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden), QStringList{}) << "no temporary left";
}

TEST_F(DurabilityTest, EveryRequestIsAnsweredAfterAPassAndAMissingFolderFails)
{
    // Passes counts across the shared GroupSync, so only the difference matters.
    const int passes = GroupSync().Passes();
    std::vector<int> answers; // 1 ok, 0 failed, in the order given
    const QStringList folders[] = {{Home()}, {Home(), Path("no such folder")}, {Home(), Home()}, {}};
    for (const QStringList& request : folders) {
        // -1 marks a pending answer; each callback writes its own slot through the captured index,
        // so the order of delivery does not matter.
        answers.push_back(-1);
        GroupSync().Request(request, [&answers, i = answers.size() - 1](bool ok) { answers[i] = ok; });
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return std::count(answers.begin(), answers.end(), -1) == 0; }));
    // Only the request naming a missing folder fails; a repeated folder and an empty list both
    // succeed.
    EXPECT_EQ(answers, (std::vector<int>{1, 0, 1, 1}));
    EXPECT_GE(GroupSync().Passes() - passes, 1);
}
