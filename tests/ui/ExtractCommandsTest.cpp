// The list's Extract and Extract and Install commands, and Open on a running download
// and on a finished archive.
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/engine/zip/TestArchives.h"
#include "tests/support/ScriptedPrompter.h"
#include "ui/ArchiveExtraction.h"
#include "ui/DownloadCommands.h"
#include "ui/DownloadListView.h"
#include "ui/FileOpener.h"

#include <QAction>
#include <QDir>
#include <gtest/gtest.h>

namespace {
// The fixture serves as the file opener. SetUp installs it, so each path the commands pass to the
// opener is recorded in opened and no program starts; TearDown clears it again.
class ExtractCommandsTest : public DownloadSystemTest, public IFileOpener {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        // XDG_CACHE_HOME points into the test's folder, so Extract and Install unpacks under
        // Path("cache"), where the last test looks for cache/corvane/extract-.
        qputenv("XDG_CACHE_HOME", Path("cache").toLocal8Bit());
        SetFileOpener(this);
    }
    void TearDown() override
    {
        // Extractions can still be running after a test's last check. Waiting for them, with a
        // limit of 20000, keeps them from outliving the list, window and system destroyed below.
        EXPECT_TRUE(WaitForExtractions(20000));
        // The commands refer to the list, and both refer to the window and the system, so they are
        // released in the reverse of the order Start made them.
        commands.reset();
        list.reset();
        window.reset();
        DownloadSystemTest::TearDown();
        SetFileOpener(nullptr);
        qunsetenv("XDG_CACHE_HOME");
    }
    bool Open(const QString& path) override
    {
        // Reports success without starting anything, so the caller goes on as if the file had
        // opened.
        opened << path;
        return true;
    }
    void Start()
    {
        Create();
        window = std::make_unique<QWidget>();
        list = std::make_unique<TDownloadListView>(*system, window.get());
        commands = std::make_unique<TDownloadCommands>(*system, *list, window.get());
        system->ShowAll();
    }
    // A finished download of bytes as dl/name, focused in the list.
    void Finished(const QString& name, const QByteArray& bytes)
    {
        // The file is written before its record is stored, so the record's size, bytes.size(),
        // matches what is on disk.
        ASSERT_TRUE(WriteWholeFile(Path("dl/" + name), bytes));
        StoreRecord(Path("dl/" + name), StatusTexts().Done, bytes.size(),
                    [](TLocalDownloadinfo& record) { record.StateCode = pdsDone; });
    }
    void Focus(const QString& name)
    {
        // Makes the named record's row current and the only selection. UpdateActions then enables
        // or disables the commands for the new focus; without it, the actions keep the state they
        // had for the previous focus.
        system->List().SelectionModel()->setCurrentIndex(system->List().index(system->AssociatedRow(Named(name)), 0),
                                                         QItemSelectionModel::ClearAndSelect);
        commands->UpdateActions();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TDownloadListView> list;
    std::unique_ptr<TDownloadCommands> commands;
    QStringList opened;
};
}

TEST_F(ExtractCommandsTest, ExtractCommandsFollowTheFocusedArchive)
{
    Finished("setup.zip", MakeZip({{"a.txt", "a"}, {"install.exe", "MZ"}}));
    Finished("plain.zip", MakeZip({{"b.txt", "b"}}));
    Finished("notes.txt", "text");
    Start();
    Focus("notes.txt");
    // A plain text file offers neither command. plain.zip offers Extract but not Extract and
    // Install, while setup.zip, which holds install.exe, offers both.
    EXPECT_FALSE(commands->ExtractAction()->isEnabled());
    EXPECT_FALSE(commands->ExtractAndInstallAction()->isEnabled());
    Focus("plain.zip");
    EXPECT_TRUE(commands->ExtractAction()->isEnabled());
    EXPECT_FALSE(commands->ExtractAndInstallAction()->isEnabled());

    // Open on a finished archive extracts it; the outcome is told when it has ended.
    TScriptedPrompter prompter;
    // The prompter answers the folder question with Path("out") and then accepts the message
    // naming that folder. AllAnswered turns true only once the extraction has ended and reported.
    prompter.ExpectPath(Path("out"));
    prompter.ExpectAnswer("File(s) extracted to: " + Path("out"), TPromptAnswer::Ok);
    commands->OpenFocused();
    ASSERT_TRUE(WaitFor([&] { return prompter.AllAnswered(); }));
    EXPECT_EQ(ReadWholeFile(Path("out/b.txt")), "b");
    // Open on an archive extracts it and does not hand the file to the opener.
    EXPECT_TRUE(opened.isEmpty());

    Focus("setup.zip");
    ASSERT_TRUE(commands->ExtractAndInstallAction()->isEnabled());
    // The wait ends as soon as the unpacked install.exe, in a new folder under the cache, reaches
    // the opener.
    commands->ExtractAndInstallAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }));
    EXPECT_TRUE(opened.value(0).startsWith(Path("cache/corvane/extract-")));
    EXPECT_TRUE(opened.value(0).endsWith("/install.exe"));
}

TEST_F(ExtractCommandsTest, OpenOnARunningDownloadShowsItsProgressWindow)
{
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    // 2 << 20 is 2 MiB. At a limit of 200'000 bytes a second that takes about ten seconds, so the
    // download is still running when Open is given.
    ASSERT_TRUE(WriteWholeFile(Path("www/slow.bin"), Content(2 << 20)));
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = 200'000}));
    Write(Setting::ShowDownloadWindow, false);
    windows.progressWindows = true;
    Start();
    TLocalDownloadinfo* record = Add(nginx.Url("slow.bin"), "dl/slow.bin");
    ASSERT_TRUE(WaitFor([&] { return record->Status() == StatusTexts().Downloading; }));
    EXPECT_EQ(system->WindowSets().GetByRecord(record)->DownloadWindow, nullptr);
    Focus("slow.bin");
    commands->OpenFocused();
    const IProgressWindow* shown = system->WindowSets().GetByRecord(record)->DownloadWindow.get();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->IsVisible());
}
