#include "engine/Downloader.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/ui/downloadwindows/WindowsHarness.h"
#include "ui/Form_Download.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

namespace {
TForm_Download* WindowOf(TDownloadForms* forms)
{
    return forms ? dynamic_cast<TForm_Download*>(forms->DownloadWindow.get()) : nullptr;
}
}

class ProgressWindowTest : public DownloadWindowsTest {
protected:
    // A download throttled so it runs for a few seconds on four connections, its
    // window shown.
    TForm_Download* StartShown(TLocalDownloadinfo*& record)
    {
        StartNginx(400 * 1024);
        record = Download("big.bin", Content(4 << 20));
        TDownloader* downloader = system->AssociatedDownloader(record);
        EXPECT_NE(downloader, nullptr);
        system->ShowDownloadForm(downloader);
        return WindowOf(FormsOf(record));
    }
};

TEST_F(ProgressWindowTest, ShowsOneRowPerPartOfARealDownload)
{
    TLocalDownloadinfo* record = nullptr;
    TForm_Download* window = StartShown(record);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsVisible());
    const QString host = QUrl(nginx.Url("big.bin")).host();
    ASSERT_TRUE(WaitFor([&] {
        if (window->Rows() != 4)
            return false;
        for (int row = 0; row < 4; ++row) {
            if (window->Cell(row, 2) != StatusTexts().Downloading || window->Cell(row, 3) != host)
                return false;
        }
        return true;
    })) << window->Rows();
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(window->Cell(row, 0), QString::number(row + 1));
        EXPECT_FALSE(window->Cell(row, 1).isEmpty());
    }
    // The title follows on the next 100 ms update.
    EXPECT_TRUE(WaitFor([&] { return QRegularExpression("^\\d{1,3}% big\\.bin$").match(window->windowTitle()).hasMatch(); }))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->PauseButton()->isEnabled()); // nginx resumes

    // Closing only hides it; the download goes on and the list opens it again.
    window->close();
    EXPECT_FALSE(window->IsVisible());
    system->ShowDownloadForm(system->AssociatedDownloader(record));
    EXPECT_TRUE(window->IsVisible());

    ASSERT_TRUE(WaitForStatus(record, StatusTexts().Done, 60000));
    EXPECT_FALSE(window->IsVisible());
}

TEST_F(ProgressWindowTest, AllProgressWindowsShareOneSavedPosition)
{
    TLocalDownloadinfo* record = nullptr;
    TForm_Download* first = StartShown(record);
    ASSERT_NE(first, nullptr);
    first->resize(520, 470);
    first->close();
    TLocalDownloadinfo* second = Download("second.bin", Content(1 << 20));
    system->ShowDownloadForm(system->AssociatedDownloader(second));
    TForm_Download* other = WindowOf(FormsOf(second));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(first->objectName(), other->objectName());
    EXPECT_EQ(other->size(), QSize(520, 470));
}

// The question waits in a nested event loop; the download finishes and its window set
// is freed meanwhile. A Yes afterwards must neither touch the freed window nor remove
// the finished download.
TEST_F(ProgressWindowTest, DownloadCompletingWhileAbortIsAskedIsLeftAlone)
{
    Write(Setting::ShowCompletedDialog, false);
    TLocalDownloadinfo* record = nullptr;
    TForm_Download* window = StartShown(record);
    ASSERT_NE(window, nullptr);
    const QString tempFileName = record->TempFileName();
    TScriptedPrompter prompter;
    prompter.Expect({"abort", TPromptAnswer::Yes, {}, [&] {
                         EXPECT_TRUE(WaitFor([&] { return record->Status() == StatusTexts().Done && !FormsOf(record); },
                                             60000));
                     }});
    window->AbortButton()->click();
    ASSERT_TRUE(WaitFor([&] { return prompter.AllAnswered(); }));
    WaitFor([] { return false; }, 300);
    ASSERT_GE(system->Records().IndexOf(record), 0);
    EXPECT_EQ(record->Status(), StatusTexts().Done);
    EXPECT_EQ(ReadWholeFile(Path("dl/big.bin")), Content(4 << 20));
}

TEST_F(ProgressWindowTest, AbortAsksFirstAndAbortsOnYes)
{
    TLocalDownloadinfo* record = nullptr;
    TForm_Download* window = StartShown(record);
    ASSERT_NE(window, nullptr);
    const QString tempFileName = record->TempFileName();
    TScriptedPrompter prompter;
    prompter.ExpectAnswer("abort", TPromptAnswer::No);
    window->AbortButton()->click();
    ASSERT_TRUE(WaitFor([&] { return prompter.AllAnswered(); }));
    WaitFor([] { return false; }, 200);
    EXPECT_NE(system->AssociatedDownloader(record), nullptr);

    prompter.ExpectAnswer("abort", TPromptAnswer::Yes);
    window->AbortButton()->click();
    ASSERT_TRUE(WaitFor([&] {
        return std::none_of(system->Records().begin(), system->Records().end(),
                            [&](const TLocalDownloadinfo* r) { return r->TempFileName() == tempFileName; });
    }));
    EXPECT_FALSE(QFileInfo::exists(Path("dl/big.bin")));
}

// Rows against slots the test adds and removes, without a server: a deleted middle row
// moves the next one up and renumbers it; a count changed while the window did not
// hear of it is rebuilt; an unknown size shows the bare name; no resume disables Pause.
TEST_F(ProgressWindowTest, RowsFollowSlotsAddedAndDeleted)
{
    Create();
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://127.0.0.1:9/file.bin"));
    record.LocalFileName = Path("dl/file.bin");
    TDownloader downloader(&record, 3, false, false, pinger);
    TFileMirror mirror("http://mirror.example.org/file.bin");
    while (downloader.Slots.NumberOfSlots() < 3)
        downloader.Slots.NewSlot();
    for (int index = 0; index < 3; ++index) {
        TPartDownloadSlot* slot = downloader.Slots.GetSlot(index);
        slot->PartDownloader.reset();
        slot->Mirror = &mirror;
        slot->StatusText = QString("slot %1").arg(index);
    }
    downloader.ResumeSupport = 1;
    TForm_Download window(*system, downloader);
    window.UpdateInfo(downloader);
    ASSERT_EQ(window.Rows(), 3);
    EXPECT_EQ(window.windowTitle(), "file.bin");
    EXPECT_FALSE(window.PauseButton()->isEnabled());
    EXPECT_TRUE(window.AbortButton()->isEnabled());

    TPartDownloadSlot* second = downloader.Slots.GetSlot(1);
    downloader.Slots.DeleteSlot(1);
    window.DeleteSlot(second);
    ASSERT_EQ(window.Rows(), 2);
    EXPECT_EQ(window.Cell(1, 0), "2");
    EXPECT_EQ(window.Cell(1, 2), "slot 2");
    EXPECT_EQ(window.Cell(1, 3), "mirror.example.org");

    TPartDownloadSlot* added = downloader.Slots.NewSlot();
    added->PartDownloader.reset();
    added->StatusText = "added";
    window.UpdateSlot(added); // a new slot's first change adds its row
    EXPECT_EQ(window.Rows(), 3);
    EXPECT_EQ(window.Cell(2, 2), "added");
    downloader.Slots.DeleteSlot(0); // unheard of: the next update rebuilds
    window.UpdateInfo(downloader);
    ASSERT_EQ(window.Rows(), 2);
    EXPECT_EQ(window.Cell(0, 2), "slot 2");

    record.FileSize = 1000;
    window.UpdateInfo(downloader);
    EXPECT_TRUE(window.windowTitle().endsWith("% file.bin")) << window.windowTitle().toStdString();
}
