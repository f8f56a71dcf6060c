#include "engine/ZipExtraction.h"
#include "tests/engine/zip/TestArchives.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <optional>

using ZipExtractionTest = TempHomeTest;

TEST_F(ZipExtractionTest, ReportsOnTheOwnersThreadAndStopsWhenDestroyed)
{
    // Big enough that destroying the job catches the worker in the middle.
    QByteArray big(64 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char(i >> 12);
    ASSERT_TRUE(WriteWholeFile(Path("a.zip"), MakeZip({{"small", "s"}, {"big", big}})));

    std::optional<TExtractResult> result;
    TZipExtraction done(Path("a.zip"), Path("out"), [&](const TExtractResult& r) { result = r; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(result->Ok());
    EXPECT_EQ(QFileInfo(Path("out/big")).size(), big.size());

    bool reported = false;
    auto stopped = std::make_unique<TZipExtraction>(Path("a.zip"), Path("stopped"),
                                                    [&](const TExtractResult&) { reported = true; });
    stopped.reset();
    EXPECT_TRUE(TZipExtraction::WaitForThreads(60000));
    ProcessEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(reported);
    EXPECT_FALSE(QFileInfo::exists(Path("stopped")));
}
