// The new-download dialog on a real download system fetching from nginx: what it
// proposes, what its buttons decide, its size field, New... and many at once.
#include "engine/Downloader.h"
#include "records/Category.h"
#include "records/CategoryList.h"
#include "records/GeneralFunctions.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "services/HandOverDownload.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPrompter.h"
#include "ui/CategoriesTree.h"
#include "ui/Form_AddCategory.h"
#include "ui/Form_DownloadFileInfo.h"
#include "ui/GuiDownloadWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <iostream>

namespace {
std::vector<TForm_DownloadFileInfo*> OpenDialogs()
{
    std::vector<TForm_DownloadFileInfo*> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = dynamic_cast<TForm_DownloadFileInfo*>(window);
        if (dialog && dialog->isVisible())
            open.push_back(dialog);
    }
    return open;
}

class FileInfoDialogTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("www")));
        ASSERT_TRUE(QDir().mkpath(Path("video")));
        ASSERT_TRUE(WriteWholeFile(Path("cat.dat"), QString("Video\tmkv avi\tNo\t%1/\tYes\r\nMusic\tmp3\tYes\t%2/\tYes\r\n")
                                                        .arg(Path("video"), Path("music"))
                                                        .toUtf8()));
        ReloadCategoryList();
        Write(Setting::RetryDelay, 600);
        Create([this](TDownloadSystemHost& host) { host.Windows = &gui; });
    }
    void TearDown() override
    {
        system.reset();
        ReloadCategoryList();
        DownloadSystemTest::TearDown();
    }

    QString ServeFile(const QString& name, const QByteArray& content)
    {
        EXPECT_TRUE(WriteWholeFile(Path("www/" + name), content));
        if (nginx.Port() == 0) {
            EXPECT_TRUE(nginx.Start(Path("www"))) << nginx.Error().toStdString();
        }
        return nginx.Url(name);
    }
    // A new download of url asked about in a dialog; the dialog.
    TForm_DownloadFileInfo* Ask(const QString& url)
    {
        const size_t before = OpenDialogs().size();
        Add(url);
        const std::vector<TForm_DownloadFileInfo*> open = OpenDialogs();
        EXPECT_EQ(open.size(), before + 1);
        for (TForm_DownloadFileInfo* dialog : open) {
            if (dialog->UrlEdit()->text() == url)
                return dialog;
        }
        return nullptr;
    }
    // The record of a download, in the records or still waiting in its dialog.
    TLocalDownloadinfo* RecordOf(const QString& url) const
    {
        for (TLocalDownloadinfo* record : system->Records()) {
            if (record->URL && record->URL->Url == url)
                return record;
        }
        return nullptr;
    }

    TGuiDownloadWindows gui {&mainWindow};
};
}

// What the dialog proposes: a unique name with blanks for "%20" in the folder of the
// category the extension belongs to (else the default folder), and that category.
TEST_F(FileInfoDialogTest, ProposesAUniqueNameInTheCategoryFolder)
{
    ASSERT_TRUE(WriteWholeFile(Path("dl/my file.zip"), "old"));
    ASSERT_TRUE(WriteWholeFile(Path("dl/my file(1).zip"), "old"));
    ASSERT_TRUE(WriteWholeFile(Path("video/clip.mkv"), "old"));
    const struct {
        QString url;
        QString proposed;
        QString category;
    } cases[] = {
        {"http://127.0.0.1:9/my%20file.zip", Path("dl/my file(2).zip"), ""},
        {"http://127.0.0.1:9/clip.mkv", Path("video/clip(1).mkv"), "Video"},
        {"http://127.0.0.1:9/dir/", Path("dl/Unknown"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        TForm_DownloadFileInfo* dialog = Ask(c.url);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->SaveAsEdit()->text(), c.proposed);
        EXPECT_EQ(dialog->CategoryBox()->currentData().toString(), c.category);
        EXPECT_EQ(dialog->windowTitle(), "Save As...");
        EXPECT_FALSE(dialog->parent()) << "a window of its own";
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    }
    // Choosing a category moves the file into its folder; the empty item keeps it there.
    TForm_DownloadFileInfo* dialog = OpenDialogs().front();
    const QString name = QFileInfo(dialog->SaveAsEdit()->text()).fileName();
    dialog->CategoryBox()->setCurrentIndex(dialog->CategoryBox()->findData("Video"));
    EXPECT_EQ(dialog->SaveAsEdit()->text(), Path("video/") + name);
    dialog->CategoryBox()->setCurrentIndex(0);
    EXPECT_EQ(dialog->SaveAsEdit()->text(), Path("video/") + name);
}

// What each button makes of the download, with the questions it asks on the way.
TEST_F(FileInfoDialogTest, DecisionsOfTheDialog)
{
    ASSERT_TRUE(WriteWholeFile(Path("dl/exists.bin"), "the old file"));
    StoreRecord(Path("dl/other.bin"), StatusTexts().Paused, 8);
    system.reset();
    Create([this](TDownloadSystemHost& host) { host.Windows = &gui; });
    enum Action { Start, Schedule, Abort, Ignore, Close, Escape };
    const struct {
        const char* name;
        QString typed; // empty: the proposal
        Action action;
        std::vector<std::pair<QString, TPromptAnswer>> answers;
        bool staysOpen;
        QString status; // of the record in the download system; empty: none
        QString savedTo; // empty: the proposal
    } cases[] = {
        {"Start", "", Start, {}, false, StatusTexts().Done, ""},
        {"Start over an existing file, not replaced", Path("dl/exists.bin"), Start,
         {{"already exists. Do you want to overwrite it?", TPromptAnswer::No}}, true, "", ""},
        {"a name in use by another download", Path("dl/other.bin"), Start,
         {{"This file name is in use by another downloading process.", TPromptAnswer::Ok}}, true, "", ""},
        {"no file name", Path("dl/"), Start, {{"Please enter a valid filepath.", TPromptAnswer::Ok}}, true, "", ""},
        {"a folder that cannot be written", "/proc/self/x.bin", Start, {{"couldn't be opened for writing.", TPromptAnswer::Ok}},
         true, "", ""},
        {"a missing folder, not created", Path("dl/new/x.bin"), Start, {{"doesn't exist. Do you want to create it?", TPromptAnswer::No}},
         true, "", ""},
        {"a missing folder, created", Path("dl/made/x.bin"), Start, {{"doesn't exist. Do you want to create it?", TPromptAnswer::Yes}},
         false, StatusTexts().Done, Path("dl/made/x.bin")},
        {"Schedule", Path("dl/later.bin"), Schedule, {}, false, StatusTexts().Scheduled, Path("dl/later.bin")},
        {"Schedule checks the path too", Path("dl/other.bin"), Schedule,
         {{"This file name is in use by another downloading process.", TPromptAnswer::Ok}}, true, "", ""},
        {"Abort", "", Abort, {}, false, "", ""},
        {"Ignore", "", Ignore, {}, false, "", ""},
        {"closing the window", "", Close, {}, false, "", ""},
        {"Escape", "", Escape, {}, false, "", ""},
    };
    const QByteArray content = Content(40'000);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = ServeFile(QString("f%1.bin").arg(++n), content);
        TForm_DownloadFileInfo* dialog = Ask(url);
        ASSERT_NE(dialog, nullptr);
        const QString proposed = dialog->SaveAsEdit()->text();
        if (!c.typed.isEmpty())
            dialog->SaveAsEdit()->setText(c.typed);
        dialog->DescriptionEdit()->setText(c.name);
        const QString tempFileName = dialog->Downloader()->DownloadInfo->TempFileName();
        {
            TScriptedPrompter prompter;
            for (const auto& [question, answer] : c.answers)
                prompter.ExpectAnswer(question, answer);
            switch (c.action) {
            case Start: dialog->StartButton()->click(); break;
            case Schedule: dialog->Schedule(); break;
            case Abort: dialog->Abort(); break;
            case Ignore: dialog->Ignore(); break;
            case Close: dialog->close(); break;
            case Escape: dialog->reject(); break;
            }
        }
        EXPECT_EQ(dialog->isVisible(), c.staysOpen);
        TLocalDownloadinfo* record = RecordOf(url);
        if (c.staysOpen) {
            EXPECT_EQ(record, nullptr);
            EXPECT_NE(dialog->Downloader(), nullptr);
            dialog->Abort();
            continue;
        }
        system->OnFreeTimer();
        if (c.status.isEmpty()) {
            EXPECT_EQ(record, nullptr);
            EXPECT_FALSE(QFile::exists(tempFileName + ".dat")) << "the record file goes with the download";
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->LocalFileName, c.savedTo.isEmpty() ? proposed : c.savedTo);
        EXPECT_EQ(record->Description, c.name);
        ASSERT_TRUE(WaitForStatus(record, c.status));
        if (c.status == StatusTexts().Done) {
            EXPECT_EQ(ReadWholeFile(record->LocalFileName), content);
        }
    }
    const QStringList ignored = ReadIgnoredLinks();
    ASSERT_EQ(ignored.size(), 1);
    EXPECT_TRUE(ignored.first().endsWith("/f11.bin"));
    EXPECT_EQ(mainWindow.closes, 0) << "the program was not started for that link";
    EXPECT_EQ(ReadWholeFile(Path("dl/exists.bin")), "the old file");
}

// The window set lets the dialog go while its question is open (the program ends
// meanwhile): the dialog stays until the answer, then starts nothing and goes.
TEST_F(FileInfoDialogTest, ReleasedDuringItsQuestionGoesAfterTheAnswer)
{
    ASSERT_TRUE(WriteWholeFile(Path("dl/taken.bin"), "old"));
    QPointer<TForm_DownloadFileInfo> dialog = Ask("http://127.0.0.1:9/taken.bin");
    ASSERT_TRUE(dialog);
    dialog->SaveAsEdit()->setText(Path("dl/taken.bin"));
    {
        TScriptedPrompter prompter;
        prompter.Expect({"already exists", TPromptAnswer::Yes, {}, [&] {
                             system.reset();
                             EXPECT_TRUE(dialog) << "gone while its question was open";
                         }});
        dialog->Start();
    }
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(ReadWholeFile(Path("dl/taken.bin")), "old");
}

// Yes to "overwrite?" keeps the old file until the download is done and replaces it
// then; a download that fails leaves it as it was.
TEST_F(FileInfoDialogTest, AnExistingFileIsReplacedOnlyByTheFinishedDownload)
{
    const QByteArray content = Content(200'000, 'n');
    ASSERT_TRUE(WriteWholeFile(Path("www/new.bin"), content));
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = 100'000})) << nginx.Error().toStdString();
    for (const char* name : {"replaced.bin", "kept.bin"})
        ASSERT_TRUE(WriteWholeFile(Path("dl/") + name, "the old file"));

    TForm_DownloadFileInfo* dialog = Ask(nginx.Url("new.bin"));
    ASSERT_NE(dialog, nullptr);
    dialog->SaveAsEdit()->setText(Path("dl/replaced.bin"));
    {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("already exists. Do you want to overwrite it?", TPromptAnswer::Yes);
        dialog->Start();
    }
    TLocalDownloadinfo* record = RecordOf(nginx.Url("new.bin"));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(WaitFor([&] { return record->Status() == StatusTexts().Downloading; }));
    EXPECT_EQ(ReadWholeFile(Path("dl/replaced.bin")), "the old file") << "still there while the download runs";
    ASSERT_TRUE(WaitForStatus(record, StatusTexts().Done));
    EXPECT_EQ(ReadWholeFile(Path("dl/replaced.bin")), content);

    dialog = Ask(nginx.Url("missing.bin"));
    ASSERT_NE(dialog, nullptr);
    dialog->SaveAsEdit()->setText(Path("dl/kept.bin"));
    {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("already exists. Do you want to overwrite it?", TPromptAnswer::Yes);
        dialog->Start();
    }
    record = RecordOf(nginx.Url("missing.bin"));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(WaitFor([&] { return record->StateCode == pdsError; }));
    EXPECT_EQ(ReadWholeFile(Path("dl/kept.bin")), "the old file");
}

// "Contacting host", then the size; a failure shows the error in the error colour and
// leaves nothing to start until a retry reaches the file.
TEST_F(FileInfoDialogTest, SizeFieldShowsTheSizeOrTheError)
{
    Write(Setting::RetryTimes, 0);
    const QByteArray content = Content(123'456);
    const QString url = ServeFile("sized.bin", content);
    TForm_DownloadFileInfo* dialog = Ask(url);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SizeLabel()->text(), StatusTexts().ContactingHost);
    ASSERT_TRUE(WaitFor([&] { return dialog->SizeLabel()->text() == BytesToPresentableString(content.size()); }));
    const QColor normal = dialog->SizeLabel()->palette().color(QPalette::WindowText);

    TForm_DownloadFileInfo* failing = Ask(nginx.Url("absent.bin"));
    ASSERT_NE(failing, nullptr);
    ASSERT_TRUE(WaitFor([&] { return failing->SizeLabel()->text().startsWith("Error: "); }));
    EXPECT_TRUE(failing->SizeLabel()->text().contains(StatusTexts().FileNotFound)) << failing->SizeLabel()->text().toStdString();
    const QColor error = failing->SizeLabel()->palette().color(QPalette::WindowText);
    EXPECT_NE(error, normal);
    EXPECT_GT(error.red(), 2 * std::max(error.green(), error.blue())) << error.name().toStdString();
    EXPECT_FALSE(failing->StartButton()->isEnabled());
    {
        TScriptedPrompter prompter; // Enter on a disabled Start asks nothing and starts nothing
        failing->Start();
    }
    EXPECT_TRUE(failing->isVisible());

    // Given up while its dialog waits: the dialog stays for the user to decide.
    ASSERT_TRUE(WaitFor([&] { return system->AssociatedDownloader(failing->Downloader()->DownloadInfo) == nullptr; }));
    system->OnFreeTimer();
    ASSERT_EQ(OpenDialogs().size(), 2u);
    failing->Abort();
    system->OnFreeTimer();
    EXPECT_EQ(OpenDialogs().size(), 1u);
}

// New... makes a sub-category of the category chosen in the box through the category
// editor, and moves the download into the new category's folder.
TEST_F(FileInfoDialogTest, NewMakesASubCategoryOfTheChosenOne)
{
    TCategoriesTree tree(*system, nullptr);
    tree.PopulateTreeView();
    TForm_DownloadFileInfo* dialog = Ask("http://127.0.0.1:9/trailer.avi");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->CategoryBox()->currentData().toString(), "Video");
    QTimer::singleShot(0, dialog, [&] {
        auto* editor = dynamic_cast<TForm_AddCategory*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->NameEdit()->text(), "");
        editor->NameEdit()->setText("Trailers");
        editor->ExtensionsEdit()->setText("avi");
        editor->FolderEdit()->setText(Path("trailers"));
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("doesn't exist. Do you want to create it?", TPromptAnswer::Yes);
        editor->TryAccept();
    });
    dialog->NewCategory();

    const TCategory* added = CategoryList().GetByName("Trailers");
    ASSERT_NE(added, nullptr);
    const TCategoryNode* node = CategoryList().FindCategoryNode(added);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Parent()->Text(), "Video");
    EXPECT_TRUE(ReadWholeFile(Path("cat.dat")).contains("\tTrailers\tavi\t")) << "stored one level below Video";
    EXPECT_EQ(dialog->CategoryBox()->currentData().toString(), "Trailers");
    EXPECT_EQ(dialog->CategoryBox()->currentText().trimmed(), "Trailers");
    EXPECT_GT(dialog->CategoryBox()->currentText().size(), QString("Trailers").size()) << "indented below Video";
    EXPECT_EQ(dialog->SaveAsEdit()->text(), Path("trailers/trailer.avi"));
}

// Change... offers the proposed name in its folder, and takes what the picker gives.
TEST_F(FileInfoDialogTest, ChangePicksTheTarget)
{
    TForm_DownloadFileInfo* dialog = Ask("http://127.0.0.1:9/pick.tar.gz");
    ASSERT_NE(dialog, nullptr);
    TScriptedPrompter prompter;
    prompter.ExpectPath(Path("elsewhere.tar.gz"));
    dialog->ChooseFile();
    EXPECT_EQ(prompter.Shown(), QStringList({"Choose file", Path("dl/pick.tar.gz")}));
    EXPECT_EQ(dialog->SaveAsEdit()->text(), Path("elsewhere.tar.gz"));
}

// A category that saves its extensions without asking decides the name: no dialog.
TEST_F(FileInfoDialogTest, AutoSaveCategoryOpensNoDialog)
{
    TLocalDownloadinfo* record = Add("http://127.0.0.1:9/song.mp3");
    EXPECT_TRUE(OpenDialogs().empty());
    EXPECT_EQ(record->LocalFileName, Path("music/song.mp3"));
}

// Ignore ends the program only when it was started for that very link and nothing
// else is left to do.
TEST_F(FileInfoDialogTest, IgnoreEndsTheProgramOnlyWithNothingElseToDo)
{
    const QString url = "http://127.0.0.1:9/only.bin";
    gui.StartUrl = url;
    TForm_DownloadFileInfo* other = Ask("http://127.0.0.1:9/other.bin");
    TForm_DownloadFileInfo* dialog = Ask(url);
    ASSERT_TRUE(other && dialog);
    dialog->Ignore();
    EXPECT_EQ(mainWindow.closes, 0) << "another dialog is open";

    other->Abort();
    dialog = Ask(url);
    ASSERT_NE(dialog, nullptr);
    dialog->Ignore();
    EXPECT_EQ(mainWindow.closes, 1);
    EXPECT_EQ(ReadIgnoredLinks(), QStringList({url, url}));
}

namespace {
qint64 ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
}

// Dialogs open as URLs arrive: twenty hand-overs within a second open twenty dialogs,
// each at once (a slow one on a busy machine aside, the usual one within 100 ms), and
// the event loop is never held for more than 200 ms.
TEST_F(FileInfoDialogTest, TwentyHandOversOpenTwentyDialogsAtOnce)
{
    // The event loop's gaps in wall time and in the main thread's own CPU time: on a
    // loaded machine the wall time also counts the waits for a core, the CPU time only
    // what the dialogs cost.
    QElapsedTimer clock;
    qint64 longestGap = 0, last = 0, longestCpuGap = 0, lastCpu = ThreadCpuMs();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        longestCpuGap = std::max(longestCpuGap, ThreadCpuMs() - lastCpu);
        lastCpu = ThreadCpuMs();
    });
    std::vector<qint64> openings;
    QTimer arrivals;
    QObject::connect(&arrivals, &QTimer::timeout, [&] {
        QElapsedTimer opening;
        opening.start();
        const int n = int(openings.size()) + 1;
        ASSERT_TRUE(AddHandedOverDownload(*system, QString("http://127.0.0.1:9/handed-%1.iso").arg(n)));
        EXPECT_EQ(OpenDialogs().size(), size_t(n));
        openings.push_back(opening.elapsed());
        if (n == 20)
            arrivals.stop();
    });
    clock.start();
    beat.start(5);
    arrivals.start(45);
    ASSERT_TRUE(ProcessEventsUntil([&] { return openings.size() == 20 && clock.elapsed() > 1000; }, 10000));
    EXPECT_EQ(OpenDialogs().size(), 20u);
    std::vector<qint64> sorted = openings;
    std::sort(sorted.begin(), sorted.end());
    std::cout << "opening in ms (median " << sorted[10] << ", longest " << sorted.back() << "):";
    for (const qint64 ms : openings)
        std::cout << ' ' << ms;
    std::cout << "; longest event loop gap " << longestGap << " ms (" << longestCpuGap << " ms of CPU)\n";
    EXPECT_LT(sorted[10], 100);
    EXPECT_LT(longestCpuGap, 200);
    EXPECT_LT(longestGap, 1000) << "blocked on something other than the CPU";
}
