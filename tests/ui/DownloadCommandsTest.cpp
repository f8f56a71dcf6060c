// The download commands on a real download system fetching from nginx on loopback:
// what each does to the records, running downloads and files, the questions it asks,
// and what it finds again after a question during which a download ended.
#include "coordination/PathChecks.h"
#include "engine/Downloader.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/ScriptedPrompter.h"
#include "ui/DownloadCommands.h"
#include "ui/DownloadListView.h"
#include "ui/FileOpener.h"
#include "ui/Form_Properties.h"
#include "ui/Form_Viewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Stands in for the desktop opener for as long as it lives: it installs itself on construction and
// uninstalls itself on destruction, and Open only records the path and reports success, so a test
// can see what would have been opened while nothing is run.
class RecordingOpener final : public IFileOpener {
public:
    RecordingOpener() { SetFileOpener(this); }
    ~RecordingOpener() override { SetFileOpener(nullptr); }
    bool Open(const QString& path) override
    {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

// Fixture with a download system, an nginx server on a www folder, a list view and the commands
// under test; Start must run before any helper that looks up records or rows.
class CommandsTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        // The www folder has to exist before Start hands it to nginx as the served root, and Serve
        // writes into it.
        ASSERT_TRUE(QDir().mkpath(Path("www")));
        Write(Setting::SplitParts, 2);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse of construction: the commands hold references to the list
        // and the system, and the list is parented to the window, so each goes before what it
        // refers to and all go before the base teardown.
        commands.reset();
        list.reset();
        window.reset();
        DownloadSystemTest::TearDown();
    }
    // The system on whatever records are stored, with the list and the commands.
    void Start(qint64 limitRate = 200'000)
    {
        // The rate limit keeps the large files running long enough to be selected and acted on; at
        // 200,000 bytes per second a 2,000,000-byte file takes about ten seconds.
        ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = limitRate})) << nginx.Error().toStdString();
        Create();
        window = std::make_unique<QWidget>();
        list = std::make_unique<TDownloadListView>(*system, window.get());
        // The commands get the window as parent, so dialogs such as the text viewer end up among
        // the window's children.
        commands = std::make_unique<TDownloadCommands>(*system, *list, window.get());
        // Showing every record gives each one a row, which Select and the row counts rely on.
        system->ShowAll();
    }
    void Serve(const QString& name, qint64 size, char seed = 'a')
    {
        // Content(size, seed) gives the bytes that later comparisons expect, so the seed must
        // match on both sides.
        ASSERT_TRUE(WriteWholeFile(Path("www/" + name), Content(size, seed)));
    }
    // A download of the served file into dl/, running.
    TLocalDownloadinfo* Download(const QString& name, const QString& served = {})
    {
        // The served name lets the URL differ from the local file, as in "norange/n.bin" fetched
        // into dl/n.bin.
        TLocalDownloadinfo* record = Add(nginx.Url(served.isEmpty() ? name : served), "dl/" + name);
        // Waits until a downloader is attached, the status reads Downloading and bytes have
        // arrived, so a command acts on a transfer that is really running; EXPECT rather than
        // ASSERT still returns the record on timeout.
        EXPECT_TRUE(WaitFor([&] {
            const TDownloader* d = system->AssociatedDownloader(record);
            return d && record->Status() == StatusTexts().Downloading && d->LastTransferCount > 0;
        })) << name.toStdString() << " " << record->Status().toStdString();
        return record;
    }
    // Selects the rows of these downloads; the first becomes the focused row.
    void Select(const QStringList& names)
    {
        QItemSelectionModel* selection = system->List().SelectionModel();
        // Clears first so rows from the previous step do not stay selected.
        selection->clearSelection();
        for (const QString& name : names) {
            const QModelIndex row = system->List().index(system->AssociatedRow(Named(name)), 0);
            selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // NoUpdate moves the focus to the first named row without changing the selection just
        // made.
        if (!names.isEmpty())
            selection->setCurrentIndex(system->List().index(system->AssociatedRow(Named(names[0])), 0),
                                       QItemSelectionModel::NoUpdate);
    }
    // Loading turns queued downloads into paused ones and takes the state code from the
    // status: set what a record had during the run.
    void SetState(const QString& name, const QString& status, TPartDownloaderState code)
    {
        TLocalDownloadinfo* record = Named(name);
        record->SetStatus(status);
        record->StateCode = code;
        // Refreshes the row so the list and the commands see the changed status.
        system->UpdateRow(record);
    }
    QString StatusOf(const QString& name) const
    {
        const TLocalDownloadinfo* record = Named(name);
        // A removed record reads as "<gone>", so an EXPECT on it fails with a readable value
        // instead of dereferencing null.
        return record ? record->Status() : QStringLiteral("<gone>");
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TDownloadListView> list;
    std::unique_ptr<TDownloadCommands> commands;
};
}

TEST_F(CommandsTest, PauseScheduleAndResumeTheSelection)
{
    Serve("a.bin", 2'000'000);
    Serve("b.bin", 2'000'000);
    // The done record gets pdsDone as its state code, since only the status is given to
    // StoreRecord.
    StoreRecord(Path("dl/done.bin"), StatusTexts().Done, 10, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    StoreRecord(Path("dl/queued.bin"), StatusTexts().Paused, 10);
    Start();
    Download("a.bin");
    Download("b.bin");
    // A prompter with no expectations: the test checks at the end that nothing was shown.
    TScriptedPrompter prompter; // nginx resumes: nothing is asked

    Select({"a.bin", "done.bin"});
    // done.bin is in the selection only to show that pausing leaves a finished download as it is.
    commands->PauseAction()->trigger();
    EXPECT_EQ(StatusOf("a.bin"), StatusTexts().Paused);
    EXPECT_EQ(system->AssociatedDownloader(Named("a.bin")), nullptr);
    EXPECT_EQ(StatusOf("done.bin"), StatusTexts().Done);
    EXPECT_EQ(system->GetSelectedFromList().Count(), 2) << "the refill keeps the selection";

    Select({"b.bin"});
    commands->ScheduleAction()->trigger();
    EXPECT_EQ(StatusOf("b.bin"), StatusTexts().Scheduled);
    // Reading the stored record from its temp file shows that the scheduled status was written
    // out, not only set in memory.
    EXPECT_EQ(TLocalDownloadinfo(nullptr, Named("b.bin")->TempFileName()).Status(), StatusTexts().Scheduled);

    // queued.bin was stored as Paused because loading would have turned Queued into Paused anyway.
    SetState("queued.bin", StatusTexts().Queued, pdsQueued);
    Select({"a.bin", "b.bin", "queued.bin", "done.bin"});
    // Resume restarts the paused and scheduled downloads, leaves the queued one waiting without a
    // downloader, and leaves the finished one alone.
    commands->ResumeAction()->trigger();
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_NE(system->AssociatedDownloader(Named(name)), nullptr) << name;
    EXPECT_EQ(StatusOf("queued.bin"), StatusTexts().Queued);
    EXPECT_EQ(system->AssociatedDownloader(Named("queued.bin")), nullptr);
    EXPECT_TRUE(prompter.Shown().isEmpty());
}

TEST_F(CommandsTest, PausingADownloadThatCannotResumeAsksFirst)
{
    Serve("n.bin", 2'000'000);
    Start();
    Download("n.bin", "norange/n.bin");
    // Waits until the downloader reports ResumeSupport of 1, the state in which pausing asks the
    // question below.
    ASSERT_TRUE(WaitFor([&] { return system->AssociatedDownloader(Named("n.bin"))->ResumeSupport == 1; }));
    Select({"n.bin"});
    // No comes first: the download keeps running, so the same selection is asked about again and
    // Yes then pauses it.
    for (const TPromptAnswer answer : {TPromptAnswer::No, TPromptAnswer::Yes}) {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("Resume is not supported for the file(s) you have selected. Pause anyway?", answer);
        commands->PauseSelected();
        EXPECT_TRUE(prompter.AllAnswered());
        EXPECT_EQ(system->AssociatedDownloader(Named("n.bin")) == nullptr, answer == TPromptAnswer::Yes);
    }
    EXPECT_EQ(StatusOf("n.bin"), StatusTexts().Paused);
}

TEST_F(CommandsTest, ResumeEndsARetryCountdownAtOnce)
{
    // A 600-second retry delay means the countdown could not end by itself during the test.
    Write(Setting::RetryDelay, 600);
    Start();
    // The file is served only after the first attempt has failed, so the retry timer is what is
    // pending.
    TLocalDownloadinfo* record = Add(nginx.Url("late.bin"), "dl/late.bin"); // not there yet: 404
    ASSERT_TRUE(WaitFor([&] { return record->RetryTimer != nullptr; }));
    Serve("late.bin", 50'000);
    Select({"late.bin"});
    commands->ResumeSelected();
    // Resume cancels the timer and starts the download at once instead of waiting out the delay.
    EXPECT_EQ(record->RetryTimer, nullptr);
    ASSERT_TRUE(WaitForStatus(record, StatusTexts().Done));
    EXPECT_EQ(ReadWholeFile(Path("dl/late.bin")), Content(50'000));
}

TEST_F(CommandsTest, DeleteAsksForUnfinishedDownloadsAndKeepsFinishedFiles)
{
    Serve("run.bin", 2'000'000);
    ASSERT_TRUE(WriteWholeFile(Path("dl/done.bin"), "finished"));
    StoreRecord(Path("dl/done.bin"), StatusTexts().Done, 8, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    Start();
    TLocalDownloadinfo* running = Download("run.bin");
    // The temp file name is taken now because the record is gone by the end of the cases.
    const QString temp = running->TempFileName();

    const struct {
        const char* name;
        QStringList selected;
        std::optional<TPromptAnswer> answer; // none: nothing may be asked
        QStringList remaining;
    } cases[] = {
        {"No keeps everything", {"run.bin", "done.bin"}, TPromptAnswer::No, {"done.bin", "run.bin"}},
        {"done only: no question", {"done.bin"}, std::nullopt, {"run.bin"}},
        {"Yes deletes the running one", {"run.bin"}, TPromptAnswer::Yes, {}},
    };
    // The cases share state and run in order: the first keeps both records, the second removes
    // only the finished record without asking, and the third deletes the running download.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedPrompter prompter;
        if (c.answer)
            prompter.ExpectAnswer("One or more of the files are not downloaded. Delete anyway?", *c.answer);
        Select(c.selected);
        commands->DeleteAction()->trigger();
        EXPECT_TRUE(prompter.AllAnswered());
        QStringList remaining;
        // Compares sorted file names, because record order does not matter here.
        for (const TLocalDownloadinfo* record : system->Records())
            remaining.append(QFileInfo(record->LocalFileName).fileName());
        remaining.sort();
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(system->List().rowCount(), c.remaining.size());
    }
    // Waits for every file starting with the temp name plus a dot to go, since they may be removed
    // after the command returns.
    ASSERT_TRUE(WaitFor([&] { return QDir(QFileInfo(temp).path()).entryList({QFileInfo(temp).fileName() + ".*"}).isEmpty(); }))
        << "record and part files of the aborted download go";
    // The finished file stays on disk although its record was deleted in the second case.
    EXPECT_EQ(ReadWholeFile(Path("dl/done.bin")), "finished");
}

// A download that ends while the delete question is open is freed in the question's
// event loop; the command deletes what is still there (run this under ASan).
TEST_F(CommandsTest, ADownloadEndingDuringTheDeleteQuestionIsNotTouched)
{
    // Finished downloads leave the records and no completion dialog opens, so quick.bin can vanish
    // while the question is open.
    Write(Setting::RemoveSuccessfulDownloadFromList, true);
    Write(Setting::ShowCompletedDialog, false);
    Serve("quick.bin", 300'000);
    Serve("slow.bin", 5'000'000);
    // At 300,000 per second quick.bin ends in about a second, while slow.bin needs far longer and
    // is still running when the delete happens.
    Start(300'000);
    TLocalDownloadinfo* quick = Download("quick.bin");
    Download("slow.bin");
    const QString quickTemp = quick->TempFileName();
    Select({"quick.bin", "slow.bin"});
    TScriptedPrompter prompter;
    // The callback runs while the question is still open and waits there for quick.bin to finish
    // and be freed.
    prompter.Expect({"Delete anyway?", TPromptAnswer::Yes, {}, [&] {
                         // It ends, leaves the records, and the reaper frees it with its window set.
                         EXPECT_TRUE(WaitFor([&] { return !Named("quick.bin") && system->WindowSets().Count() == 1; }));
                     }});
    commands->DeleteSelected();
    EXPECT_TRUE(prompter.AllAnswered());
    // Only slow.bin was left to delete, and after it goes no record remains.
    EXPECT_EQ(system->Records().Count(), 0);
    EXPECT_EQ(ReadWholeFile(Path("dl/quick.bin")), Content(300'000)) << "the finished file stays";
    // The part data of the finished download is gone, showing that it completed normally instead
    // of being aborted by the delete.
    EXPECT_FALSE(QFile::exists(quickTemp + ".dat"));
}

TEST_F(CommandsTest, RedownloadKeepsTheOldFileUntilTheNewOneReplacesIt)
{
    Serve("file.bin", 1'000'000, 'n');
    ASSERT_TRUE(WriteWholeFile(Path("dl/file.bin"), "old content"));
    // The stored URL points at port 0 and is replaced with the real server after Start, because
    // the server's port is not known before then.
    StoreRecord(Path("dl/file.bin"), StatusTexts().Done, 11, [&](TLocalDownloadinfo& r) {
        r.StateCode = pdsDone;
        r.URL = std::make_unique<TUrl>(QStringLiteral("http://127.0.0.1:%1/file.bin").arg(0));
    });
    Start();
    TLocalDownloadinfo* record = Named("file.bin");
    record->URL = std::make_unique<TUrl>(nginx.Url("file.bin"));
    Select({"file.bin"});
    commands->RedownloadAction()->trigger();
    ASSERT_NE(system->AssociatedDownloader(record), nullptr);
    // Right after the command the new download runs while the finished file still holds its old
    // content.
    EXPECT_EQ(ReadWholeFile(Path("dl/file.bin")), "old content") << "kept while the new one runs";
    ASSERT_TRUE(WaitForStatus(record, StatusTexts().Done));
    EXPECT_EQ(ReadWholeFile(Path("dl/file.bin")), Content(1'000'000, 'n'));
    // The file size changes from the stored 11 to the size of the new download.
    EXPECT_EQ(record->FileSize, 1'000'000);
}

TEST_F(CommandsTest, AllRecordCommands)
{
    Serve("a.bin", 2'000'000);
    Serve("b.bin", 2'000'000);
    StoreRecord(Path("dl/done.bin"), StatusTexts().Done, 8, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    // failed.bin is stored as Paused and given its error state after loading, as SetState
    // describes.
    StoreRecord(Path("dl/failed.bin"), StatusTexts().Paused, 8);
    StoreRecord(Path("dl/sched.bin"), StatusTexts().Scheduled, 8);
    Start();
    SetState("failed.bin", StatusTexts().FileNotFound, pdsError);
    SetState("sched.bin", StatusTexts().Scheduled, pdsScheduled);
    Download("a.bin");
    Download("b.bin");
    TScriptedPrompter prompter;

    // Pause All also turns the scheduled download into a paused one.
    commands->PauseAllAction()->trigger();
    EXPECT_TRUE(system->ActiveDownloaders().isEmpty());
    for (const char* name : {"a.bin", "b.bin", "sched.bin"})
        EXPECT_EQ(StatusOf(name), StatusTexts().Paused) << name;

    // Clear takes done and failed downloads whatever the list shows.
    system->ShowStatus(StatusTexts().Paused);
    // With the list filtered to Paused, clearing still removes the done and failed records,
    // leaving a.bin, b.bin and sched.bin.
    commands->ClearDoneAction()->trigger();
    EXPECT_EQ(Named("done.bin"), nullptr);
    EXPECT_EQ(Named("failed.bin"), nullptr);
    EXPECT_EQ(system->Records().Count(), 3);

    // sched.bin is scheduled again because Pause All paused it, and Resume All has to be seen to
    // skip it.
    SetState("sched.bin", StatusTexts().Scheduled, pdsScheduled);
    commands->ResumeAllAction()->trigger();
    EXPECT_EQ(system->AssociatedDownloader(Named("sched.bin")), nullptr) << "only paused ones resume";
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_NE(system->AssociatedDownloader(Named(name)), nullptr) << name;

    // Delete All takes the rows shown, not every record.
    system->ShowStatus(StatusTexts().Downloading);
    // With only the downloading rows shown, Delete All asks once and removes a.bin and b.bin.
    prompter.ExpectAnswer("Delete anyway?", TPromptAnswer::Yes);
    commands->DeleteAllAction()->trigger();
    EXPECT_TRUE(prompter.AllAnswered());
    ASSERT_EQ(system->Records().Count(), 1);
    EXPECT_NE(Named("sched.bin"), nullptr);
}

TEST_F(CommandsTest, OpenAndViewGoThroughTheDesktopAndNeverRunAFile)
{
    // An executable script that would create the file "ran" if it were ever run; its absence
    // afterwards shows that opening only hands over the path.
    ASSERT_TRUE(WriteWholeFile(Path("dl/tool.sh"), "#!/bin/sh\ntouch " + Path("ran").toUtf8() + "\n"));
    QFile(Path("dl/tool.sh")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    StoreRecord(Path("dl/tool.sh"), StatusTexts().Done, 30, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    ASSERT_TRUE(WriteWholeFile(Path("dl/big.txt"), QByteArray(3 * 1024 * 1024, 'x')));
    StoreRecord(Path("dl/big.txt"), StatusTexts().Done, 3 * 1024 * 1024, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    StoreRecord(Path("dl/gone.zip"), StatusTexts().Done, 30, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    Serve("paused.bin", 100'000);
    StoreRecord(Path("dl/paused.bin"), StatusTexts().Paused, 0);
    Start();
    // The stored record has no usable URL, so it gets the server's before it is opened.
    Named("paused.bin")->URL = std::make_unique<TUrl>(nginx.Url("paused.bin"));
    RecordingOpener opener;
    TScriptedPrompter prompter;

    Select({"tool.sh"});
    list->OnOpen();
    commands->OpenFolderAction()->trigger();
    // Opening hands over the file's path and Open Folder its folder with a trailing separator,
    // both through the recording opener.
    EXPECT_EQ(opener.opened, QStringList({Path("dl/tool.sh"), Path("dl/")}));
    EXPECT_FALSE(QFile::exists(Path("ran")));

    Select({"gone.zip"});
    prompter.ExpectAnswer("File not found:", TPromptAnswer::Ok);
    commands->OpenFocused();
    EXPECT_TRUE(prompter.AllAnswered());

    Select({"paused.bin"});
    // Opening a download that is not done continues it instead of asking about a missing file.
    commands->OpenFocused(); // a download that is not done goes on
    ASSERT_TRUE(WaitForStatus(Named("paused.bin"), StatusTexts().Done));

    Select({"big.txt"});
    commands->ViewAsTextAction()->trigger();
    QList<TForm_Viewer*> viewers;
    // The viewer is found among the window's children because the commands were built with the
    // window as parent.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* viewer = dynamic_cast<TForm_Viewer*>(child))
            viewers.append(viewer);
    }
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers[0]->isVisible());
    EXPECT_EQ(viewers[0]->windowTitle(), "big.txt");
    const QString text = viewers[0]->Text();
    // The 3 MiB file is cut to MaxBytes characters and the viewer says so.
    EXPECT_EQ(text.count('x'), TForm_Viewer::MaxBytes);
    EXPECT_TRUE(text.contains("Only the first 2 MiB"));
}

TEST_F(CommandsTest, TheFocusedRowChoosesWhatIsAvailable)
{
    StoreRecord(Path("dl/done.bin"), StatusTexts().Done, 8, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    StoreRecord(Path("dl/paused.bin"), StatusTexts().Paused, 8);
    StoreRecord(Path("dl/queued.bin"), StatusTexts().Paused, 8);
    Start();
    SetState("queued.bin", StatusTexts().Queued, pdsQueued);
    const struct {
        const char* name;
        bool pause, view, redownload;
    } cases[] = {
        {"done.bin", false, true, true},
        {"paused.bin", true, false, true},
        {"queued.bin", true, false, false},
    };
    // Pause, Resume and Schedule share one expectation: enabled for the paused and the queued
    // download, not for the done one; View only for done, Redownload for done and paused; Extract
    // for none of these files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select({c.name});
        // Actions are refreshed explicitly after changing the focused row before their state is
        // read.
        commands->UpdateActions();
        EXPECT_EQ(commands->PauseAction()->isEnabled(), c.pause);
        EXPECT_EQ(commands->ResumeAction()->isEnabled(), c.pause);
        EXPECT_EQ(commands->ScheduleAction()->isEnabled(), c.pause);
        EXPECT_EQ(commands->ViewAsTextAction()->isEnabled(), c.view);
        EXPECT_EQ(commands->RedownloadAction()->isEnabled(), c.redownload);
        EXPECT_FALSE(commands->ExtractAction()->isEnabled());
        EXPECT_FALSE(commands->ExtractAndInstallAction()->isEnabled());
    }
}

TEST_F(CommandsTest, PropertiesStoreAChangedTargetAndLetGoOfADownloadThatWent)
{
    StoreRecord(Path("dl/paused.bin"), StatusTexts().Paused, 8);
    StoreRecord(Path("dl/done.bin"), StatusTexts().Done, 8, [](TLocalDownloadinfo& r) { r.StateCode = pdsDone; });
    Start();
    TScriptedPrompter prompter;
    // Queues the action for the next event cycle, which runs inside the modal loop ShowProperties
    // starts, so it can act on the open dialog; a failed ASSERT leaves only the lambda.
    const auto withDialog = [](const std::function<void(TForm_Properties&)>& act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = dynamic_cast<TForm_Properties*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    };

    // A relative folder lies below the default one and is created when the user agrees.
    prompter.ExpectAnswer("doesn't exist. Do you want to create it?", TPromptAnswer::Yes);
    withDialog([](TForm_Properties& dialog) {
        EXPECT_FALSE(dialog.SaveToEdit()->isReadOnly());
        dialog.SaveToEdit()->setText("later/renamed.bin");
        dialog.DescriptionEdit()->setText("a note");
        dialog.TryAccept();
    });
    // The relative path lands under dl, and both the record and its stored copy get the new name
    // and the description.
    commands->ShowProperties(Named("paused.bin"));
    EXPECT_TRUE(prompter.AllAnswered());
    TLocalDownloadinfo* moved = Named("renamed.bin");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->LocalFileName, Path("dl/later/renamed.bin"));
    const TLocalDownloadinfo stored(nullptr, moved->TempFileName());
    EXPECT_EQ(stored.LocalFileName, Path("dl/later/renamed.bin"));
    EXPECT_EQ(stored.Description, "a note");

    // A finished download keeps its target.
    withDialog([](TForm_Properties& dialog) {
        EXPECT_TRUE(dialog.SaveToEdit()->isReadOnly());
        EXPECT_FALSE(dialog.ChangeButton()->isEnabled());
        dialog.TryAccept();
    });
    commands->ShowProperties(Named("done.bin"));
    EXPECT_EQ(Named("done.bin")->LocalFileName, Path("dl/done.bin"));

    // The download goes while its dialog is open: OK changes nothing and frees nothing twice.
    withDialog([this](TForm_Properties& dialog) {
        // Removing the record while the dialog is open clears the dialog's record, so accepting
        // writes no new target.
        system->RemoveDownload(Named("renamed.bin"));
        EXPECT_EQ(dialog.Record(), nullptr);
        dialog.SaveToEdit()->setText(Path("dl/other.bin"));
        dialog.TryAccept();
    });
    commands->ShowProperties(moved);
    // Only done.bin remains, the moved record having gone from inside the dialog.
    EXPECT_EQ(system->Records().Count(), 1);
}

TEST_F(CommandsTest, ASavePathIsCheckedBeforeItIsTaken)
{
    StoreRecord(Path("dl/mine.bin"), StatusTexts().Paused, 8);
    StoreRecord(Path("dl/other.bin"), StatusTexts().Paused, 8);
    ASSERT_TRUE(WriteWholeFile(Path("dl/exists.bin"), "x"));
    Start();
    const struct {
        const char* name;
        QString typed;
        QString question; // asked or shown, if anything
        TPromptAnswer answer;
        std::optional<QString> taken;
    } cases[] = {
        {"a bare name stays in the folder", "renamed.bin", "", {}, Path("dl/renamed.bin")},
        {"a relative folder, created", "sub/x.bin", "doesn't exist. Do you want to create it?", TPromptAnswer::Yes,
         Path("dl/sub/x.bin")},
        {"another download's target", Path("dl/other.bin"), "This file name is in use by another downloading process.", TPromptAnswer::Ok, std::nullopt},
        {"an existing file, not replaced", Path("dl/exists.bin"), "already exists", TPromptAnswer::No, std::nullopt},
        {"an existing file, replaced", Path("dl/exists.bin"), "already exists", TPromptAnswer::Yes, Path("dl/exists.bin")},
        {"a folder", Path("dl/sub"), "is a folder", TPromptAnswer::Ok, std::nullopt},
        {"no name", Path("dl/"), "Please enter a valid filepath.", TPromptAnswer::Ok, std::nullopt},
    };
    // Each case gets a fresh prompter and an empty question means nothing may be asked; order
    // matters, since the case that creates dl/sub makes it the folder that the later folder case
    // refuses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedPrompter prompter;
        if (!c.question.isEmpty())
            prompter.ExpectAnswer(c.question, c.answer);
        // CheckSavePath returns the full path it accepts, or nothing when the user declines or the
        // path is refused.
        EXPECT_EQ(CheckSavePath(*system, *Named("mine.bin"), c.typed), c.taken);
        EXPECT_TRUE(prompter.AllAnswered());
    }
}
