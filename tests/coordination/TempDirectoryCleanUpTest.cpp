// The start-up tidying of the partial-downloads folder: which records leave the
// program, and which files of the folder go.
#include "coordination/TempDirectoryCleanUp.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/FolderScanCounter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
class CleanUpTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        folder = WithSeparator(Read(Setting::PartialDownloadsDirectory));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(Path("dl")));
    }
    static QString WithSeparator(const QString& path) { return path.endsWith('/') ? path : path + '/'; }
    void WriteFile(const QString& path, qint64 size = 1)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(QByteArray(size, 'x'));
    }
    QStringList Listed() const
    {
        QStringList names;
        for (const TLocalDownloadinfo* record : system->Records())
            names.append(QFileInfo(record->LocalFileName).fileName());
        names.sort();
        return names;
    }

    QString folder;
};
}

// Of two records saving to one file the one with fewer bytes goes, never a "Done" one;
// a record whose ".0" is missing stays with its later parts; only hopeless records go,
// each with its record and part files.
TEST_F(CleanUpTest, KeepsEveryRecordThatCanStillComeToSomething)
{
    const QString done = Path("dl/done.iso"), gone = Path("dl/gone.iso"), shared = Path("dl/shared.iso"),
                  sharedDone = Path("dl/shared-done.iso");
    WriteFile(done);
    WriteFile(sharedDone);
    const QString noName = StoreRecord({}, "Paused");
    StoreRecord(done, "Done");
    const QString doneMissing = StoreRecord(gone, "Done");
    const QString noFirstPart = StoreRecord(Path("dl/resumed.iso"), "Downloading", 4096);
    WriteFile(noFirstPart + ".2048", 100);
    const QString fewer = StoreRecord(shared, "Paused", 4096);
    WriteFile(fewer + ".0", 10);
    const QString more = StoreRecord(shared, "Paused", 4096);
    WriteFile(more + ".0", 500);
    const QString finished = StoreRecord(sharedDone, "Done");
    const QString bigger = StoreRecord(sharedDone, "Paused", 4096);
    WriteFile(bigger + ".0", 4000);
    StoreRecord(Path("dl/twice.iso"), "Done");
    StoreRecord(Path("dl/twice.iso"), "Done");
    WriteFile(Path("dl/twice.iso"));

    Create();
    CleanUpTempDirectory(*system, QDateTime::currentDateTime());

    EXPECT_EQ(Listed(), QStringList({"done.iso", "resumed.iso", "shared-done.iso", "shared.iso", "twice.iso", "twice.iso"}));
    for (const QString& removed : {noName, doneMissing, fewer, bigger}) {
        EXPECT_FALSE(QFile::exists(removed + ".dat")) << removed.toStdString();
        EXPECT_FALSE(QFile::exists(removed + ".0")) << removed.toStdString();
    }
    EXPECT_TRUE(QFile::exists(noFirstPart + ".2048"));
    EXPECT_TRUE(QFile::exists(more + ".0"));
    EXPECT_TRUE(QFile::exists(finished + ".dat"));
    EXPECT_TRUE(QFile::exists(sharedDone)) << "the finished file stays";
    EXPECT_GE(mainWindow.refills, 1);
}

// Only files named like our part files without a record, and our record files'
// interrupted writes from before the lock, go; the user's own files in the folder stay.
TEST_F(CleanUpTest, DeletesOnlyOurOwnLeftovers)
{
    const QString kept = StoreRecord(Path("dl/kept.iso"), "Paused", 4096);
    const QString keptName = QFileInfo(kept).fileName();
    const QDateTime lockTakenAt = QDateTime::currentDateTime().addSecs(-30);
    struct Case {
        QString name;
        bool deleted;
        int ageSeconds = 60; // how long before now it was last written
    } cases[] = {
        {"ABCDEFGH.0", true},
        {"0123YXWV.1048576", true},
        {keptName + ".0", false},
        {keptName + ".1024", false},
        {"ABCDEFGZ.0", false},        // Z is never drawn
        {"abcdefgh.0", false},
        {"ABCDEFG.0", false},
        {"ABCDEFGH.0x", false},
        {"ABCDEFGH.", false},
        {"holiday.2019", false},
        {"notes.txt", false},
        {"ABCDEFGH.dat.tmp-a1B2c3", true},
        {"ABCDEFGH.dat.tmp-d4E5f6", false, 0}, // written after the lock: a write of ours going on
        {"cat.dat.tmp-a1B2c3", false},
    };
    for (const Case& c : cases) {
        WriteFile(folder + c.name);
        QFile file(folder + c.name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds), QFileDevice::FileModificationTime);
    }
    ASSERT_TRUE(QDir(folder).mkdir("XYZ12345.7"));

    Create();
    CleanUpTempDirectory(*system, lockTakenAt);

    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(folder + c.name), !c.deleted) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "XYZ12345.7").isDir());
    EXPECT_TRUE(QFile::exists(kept + ".dat"));
    EXPECT_EQ(Listed(), QStringList({"kept.iso"}));
}

// A start that removes hundreds of stale records lists the folder a few times in all,
// not once per record, and still takes every record's part files with it.
TEST_F(CleanUpTest, ListsTheFolderOnceForManyStaleRecords)
{
    const QStringList stale = StoreRecords(300, "dl", "Done", 4096); // their files are gone
    for (const QString& temp : stale)
        WriteFile(temp + ".0");
    const QString kept = StoreRecord(Path("dl/kept.iso"), "Paused", 4096);
    WriteFile(kept + ".0");
    Create();
    FolderScanCounter scans(folder);
    ASSERT_TRUE(scans.Watching());

    CleanUpTempDirectory(*system, QDateTime::currentDateTime());

    EXPECT_LE(scans.Scans(), 3) << "removing the records, the orphaned files, refilling the list";
    EXPECT_EQ(Listed(), QStringList({"kept.iso"}));
    for (const QString& removed : stale) {
        EXPECT_FALSE(QFile::exists(removed + ".dat")) << removed.toStdString();
        EXPECT_FALSE(QFile::exists(removed + ".0")) << removed.toStdString();
    }
    EXPECT_TRUE(QFile::exists(kept + ".0"));
}
