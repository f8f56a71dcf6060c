// Moving the partial-downloads folder: whole downloads, record file last, rename or
// copy, everything put back on a failure, the records and the setting following.
#include "coordination/PartialFolderMove.h"
#include "engine/Downloader.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {
class PartialFolderMoveTest : public DownloadSystemTest {
protected:
    QString OldFolder() const { return Read(Setting::PartialDownloadsDirectory); }
    // A partial-downloads folder of its own for the move to target, filled by
    // StoreDownloads; what it holds.
    QMap<QString, QByteArray> PrepareOldFolder(const QString& target);
};

// name -> content of every file in folder.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, ReadWholeFile(folder + "/" + name));
    return files;
}

// Three stored downloads with part files and a join journal, beside a file of nobody
// and a part file without record.
QMap<QString, QByteArray> StoreDownloads(const std::function<QString(QString, QString)>& store)
{
    for (const char* name : {"a.iso", "b.iso", "c.iso"}) {
        const QString temp = store(QString::fromLatin1(name), StatusTexts().Paused);
        WriteWholeFile(temp + ".0", QByteArray(3000, name[0]));
        WriteWholeFile(temp + ".1000", QByteArray(500, 'x'));
        WriteWholeFile(temp + ".join", "0 1000");
    }
    const QString folder = Read(Setting::PartialDownloadsDirectory);
    WriteWholeFile(folder + "/notes.txt", "not ours");
    WriteWholeFile(folder + "/ZZZZZZZZ.0", "no record");
    return Snapshot(folder);
}
}

QMap<QString, QByteArray> PartialFolderMoveTest::PrepareOldFolder(const QString& target)
{
    Write(Setting::PartialDownloadsDirectory, Path("old-" + QString::number(qHash(target))));
    return StoreDownloads([&](QString name, QString status) { return StoreRecord(Path("dl/" + name), status); });
}

// Within one file system and across two (the disk and /dev/shm): every file of every
// download arrives with its content and mode, the record file of each after its other
// files, and the old folder keeps only what belongs to no download.
TEST_F(PartialFolderMoveTest, MovesWholeDownloadsRecordFileLast)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/corvane-move-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    for (const QString& target : {Path("moved/deeper"), shm.path() + "/partial"}) {
        SCOPED_TRACE(target.toStdString());
        const QMap<QString, QByteArray> before = PrepareOldFolder(target);
        const QString old = OldFolder();
        ::chmod(QFile::encodeName(old + "/" + before.firstKey()).constData(), 0640);
        QStringList order;
        const TFolderMoveResult result =
            MoveDownloadFiles(old, target, [&](const QString& source) { order << QFileInfo(source).fileName(); });
        ASSERT_TRUE(result.Moved) << result.Error.toStdString();
        EXPECT_EQ(result.Files, 12);
        EXPECT_EQ(Snapshot(old).keys(), (QStringList{"ZZZZZZZZ.0", "notes.txt"}));
        QMap<QString, QByteArray> expected = before;
        expected.remove("ZZZZZZZZ.0");
        expected.remove("notes.txt");
        EXPECT_EQ(Snapshot(target), expected);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(target + "/" + before.firstKey()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u);
        for (int download = 0; download < 3; ++download)
            EXPECT_TRUE(order[download * 4 + 3].endsWith(".dat")) << order.join(' ').toStdString();
    }
}

// A failure halfway (a folder planted where the seventh file goes) puts every moved
// file back: nothing lost, no download split, the records and the setting unchanged.
TEST_F(PartialFolderMoveTest, FailureHalfwayPutsEverythingBack)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/corvane-move-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    for (const QString& target : {Path("moved"), shm.path() + "/partial"}) {
        SCOPED_TRACE(target.toStdString());
        const QMap<QString, QByteArray> before = PrepareOldFolder(target);
        const QString old = OldFolder();
        Create();
        QStringList temps;
        for (const TLocalDownloadinfo* record : system->Records())
            temps << record->TempFileName();
        int files = 0;
        const TFolderMoveResult result = MovePartialDownloadsFolder(*system, target, [&](const QString& source) {
            if (++files == 7)
                QDir().mkpath(target + "/" + QFileInfo(source).fileName());
        });
        EXPECT_FALSE(result.Moved);
        EXPECT_FALSE(result.Error.isEmpty());
        EXPECT_EQ(Snapshot(old), before);
        EXPECT_TRUE(Snapshot(target).isEmpty());
        EXPECT_EQ(OldFolder(), old);
        QStringList after;
        for (const TLocalDownloadinfo* record : system->Records())
            after << record->TempFileName();
        EXPECT_EQ(after, temps);
        system.reset();
    }
}

// A paused download moved with its part files goes on from them in the new folder and
// finishes; the old folder stays empty.
TEST_F(PartialFolderMoveTest, MovedDownloadResumesFromTheNewFolder)
{
    const QByteArray body = Content(800'000);
    bool stall = true;
    Serve({{"a.bin", body}}, [&](const QString&, HttpTestAnswer& answer) {
        if (stall)
            answer.stallAfter = 10'000;
    });
    Create();
    TLocalDownloadinfo* record = Add(server.Url("a.bin"), "dl/a.bin");
    system->AssociatedDownloader(record)->SmallestPart = 1; // split in four
    const QString old = OldFolder();
    ASSERT_TRUE(WaitFor([&] { return TDownloadSystem::BytesDownloaded(record->TempFileName()) >= 40'000; }));
    system->AssociatedDownloader(record)->Pause();
    system->OnFreeTimer();
    const qint64 downloaded = TDownloadSystem::BytesDownloaded(record->TempFileName());

    const TFolderMoveResult moved = MovePartialDownloadsFolder(*system, Path("moved"));
    ASSERT_TRUE(moved.Moved) << moved.Error.toStdString();
    EXPECT_GE(moved.Files, 3);
    EXPECT_EQ(OldFolder(), Path("moved"));
    EXPECT_EQ(QFileInfo(record->TempFileName()).path(), Path("moved"));
    EXPECT_EQ(TDownloadSystem::BytesDownloaded(record->TempFileName()), downloaded);
    EXPECT_TRUE(Snapshot(old).isEmpty());

    stall = false;
    system->AddDownload(record, true);
    ASSERT_TRUE(WaitForStatus(record, StatusTexts().Done));
    EXPECT_EQ(ReadWholeFile(Path("dl/a.bin")), body);
    EXPECT_TRUE(Snapshot(old).isEmpty());
}

// While a download is active nothing moves.
TEST_F(PartialFolderMoveTest, RefusedWhileADownloadRuns)
{
    Serve({{"a.bin", Content(9'000)}}, [](const QString&, HttpTestAnswer& answer) { answer.stallAfter = 1'000; });
    Create();
    TLocalDownloadinfo* record = Add(server.Url("a.bin"), "dl/a.bin");
    ASSERT_TRUE(WaitFor([&] { return TDownloadSystem::BytesDownloaded(record->TempFileName()) == 1'000; }));
    const QString old = OldFolder();
    const QMap<QString, QByteArray> before = Snapshot(old);
    const TFolderMoveResult result = MovePartialDownloadsFolder(*system, Path("moved"));
    EXPECT_FALSE(result.Moved);
    EXPECT_EQ(result.Error, "You have downloads in progress. Pause them first!");
    EXPECT_EQ(Snapshot(old), before);
    EXPECT_FALSE(QFileInfo::exists(Path("moved")));
    EXPECT_EQ(OldFolder(), old);
}
