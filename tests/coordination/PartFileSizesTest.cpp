// The bytes in a download's part files, from one read of their folder.
#include "coordination/DownloadSystem.h"
#include "coordination/PartFileSizes.h"
#include "engine/BuildJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
bool WriteBytes(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}
}

// Every file named after the download and a dot counts (parts, the join's journal, a
// link by its target), except its record file and what is written beside it; names
// that only begin alike belong to another download.
TEST(PartFileSizes, SumsTheDownloadsOwnFilesOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path() + "/ABC";
    for (const auto& [name, size] : std::initializer_list<std::pair<const char*, qint64>>{
             {"ABC.0", 100}, {"ABC.1000", 50}, {"ABC.join", 6}, {"ABC.dat", 999}, {"ABC.dat.tmp-x1", 999},
             {"ABCD.0", 7}, {"ABC", 3}, {"AB.0", 11}})
        ASSERT_TRUE(WriteBytes(folder.path() + "/" + name, size)) << name;
    ASSERT_TRUE(QDir(folder.path()).mkdir("ABC.sub"));
    ASSERT_TRUE(QFile::link(folder.path() + "/ABCD.0", base + ".link"));
    ASSERT_TRUE(QFile::link(folder.path() + "/gone", base + ".gone"));

    const struct {
        const char* name;
        qint64 bytes;
    } cases[] = {{"ABC", 100 + 50 + 6 + 7}, {"ABCD", 7}, {"AB", 11}, {"XYZ", 0}, {"", 0}};
    const TPartFileSizes sizes(folder.path() + "/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizes.BytesOf(c.name), c.bytes);
        EXPECT_EQ(TPartFileSizeCache().BytesDownloaded(folder.path() + "/" + c.name), c.bytes);
        EXPECT_EQ(TDownloadSystem::BytesDownloaded(folder.path() + "/" + c.name), c.bytes);
    }
    EXPECT_EQ(TDownloadSystem::BytesDownloaded(folder.path() + "/missing/ABC"), 0);
}

// Once the other parts are built into ".0" past its own range, only its own bytes count:
// the list shows what arrived, not the size of the target being built.
TEST(PartFileSizes, CountsOnlyTheFirstPartsOwnBytesOnceOthersAreBuiltIntoIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path() + "/ABC";
    QFile zero(base + ".0");
    ASSERT_TRUE(zero.open(QIODevice::WriteOnly) && zero.write(QByteArray(300'000, 'x')) == 300'000);
    ASSERT_TRUE(zero.seek(1'000'000) && zero.write(QByteArray(100'000, 'y')) == 100'000);
    zero.close();
    ASSERT_TRUE(WriteBytes(base + ".1000000", 100'000));
    const std::string journal = FormatJournal(1'100'000, {{0, 300'000}, {1'000'000, 1'100'000}});
    QFile journalFile(base + ".built");
    ASSERT_TRUE(journalFile.open(QIODevice::WriteOnly) && journalFile.write(journal.data(), qint64(journal.size())) > 0);
    journalFile.close();

    const qint64 expected = 300'000 + 100'000 + qint64(journal.size());
    EXPECT_EQ(TPartFileSizes(folder.path() + "/").BytesOf("ABC"), expected);
    EXPECT_EQ(TDownloadSystem::BytesDownloaded(base), expected);
}
