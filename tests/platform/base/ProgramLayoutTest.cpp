#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// An installed tree is recognised from either of its executable folders; a build's
// bin folder (no share/corvane beside it) and any other folder keep everything beside
// the program.
TEST(ProgramLayout, OfABuildAndOfAnInstall)
{
    QTemporaryDir dir;
    const std::string prefix = dir.path().toStdString() + "/usr/";
    const std::string build = dir.path().toStdString() + "/build/bin/";
    ASSERT_TRUE(MakeFolders(prefix + "share/corvane") && MakeFolders(prefix + "lib/corvane") && MakeFolders(build));

    for (const std::string& folder : {prefix + "bin/", prefix + "bin", prefix + "lib/corvane/"}) {
        SCOPED_TRACE(folder);
        const TProgramLayout layout = ProgramLayoutFor(folder);
        EXPECT_EQ(layout.Commands, prefix + "bin/");
        EXPECT_EQ(layout.Libraries, prefix + "lib/corvane/");
        EXPECT_EQ(layout.Shipped, prefix + "share/corvane/");
    }
    for (const std::string& folder : {build, prefix + "lib/", prefix + "corvane/", dir.path().toStdString() + "/"}) {
        SCOPED_TRACE(folder);
        const TProgramLayout layout = ProgramLayoutFor(folder);
        EXPECT_EQ(layout.Commands, folder);
        EXPECT_EQ(layout.Libraries, folder);
        EXPECT_EQ(layout.Shipped, folder);
    }
}
