/*
 * Tests the dialog shown when a download finishes, using real downloads from nginx through the
 * DownloadWindowsTest harness. Complete downloads the bytes, waits for the Done status and takes
 * the dialog from the record's window set. Each test then clicks a button and checks three things:
 * the paths the RecordingOpener received, the settings that were written, and whether the window
 * set was freed. Extraction tests answer the folder and message prompts with a TScriptedPrompter.
 * Complete stores the record field and Released reads it, so Released always refers to the latest
 * download.
 */
#include "records/GeneralFunctions.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/engine/zip/TestArchives.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/ui/downloadwindows/WindowsHarness.h"
#include "ui/ArchiveExtraction.h"
#include "ui/Form_DownloadComplete.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <sys/stat.h>

class CompletionDialogTest : public DownloadWindowsTest {
protected:
    // Downloads bytes as name and returns the completion dialog it opens.
    TForm_DownloadComplete* Complete(const QString& name, const QByteArray& bytes)
    {
        // StartNginx also rebuilds the download system through Create. That is why a later
        // Complete can follow system.reset() in KeepsItsSizeForTheNextDownload.
        StartNginx();
        record = Download(name, bytes);
        EXPECT_TRUE(WaitForStatus(record, StatusTexts().Done));
        TDownloadForms* forms = FormsOf(record);
        // The result is nullptr when the window set is already freed or its dialog is not a
        // TForm_DownloadComplete; callers assert on it.
        return forms ? dynamic_cast<TForm_DownloadComplete*>(forms->CompletionDialog.get()) : nullptr;
    }

    // The dialog has let the download system free the window set.
    bool Released() { return WaitFor([&] { return !FormsOf(record); }, 5000); }

    // readme.txt gives UnZip a file to check, and Setup.exe is the file UnZipAndInstall opens.
    const QByteArray archive = MakeZip({{"readme.txt", "read me"}, {"Setup.exe", "MZ setup"}});
    TLocalDownloadinfo* record = nullptr;
};

TEST_F(CompletionDialogTest, OpenRunOpensTheFileAndLeavesTheSettingAlone)
{
    TForm_DownloadComplete* dialog = Complete("pack.zip", archive);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The zip buttons show here because the name ends in .zip and the content is a real archive;
    // compare ZipNameWithoutAnArchiveHidesTheZipButtons.
    EXPECT_FALSE(dialog->UnZipButton()->isHidden());
    EXPECT_FALSE(dialog->UnZipAndInstallButton()->isHidden());
    EXPECT_EQ(dialog->SizeText(), BytesToPresentableString(archive.size()));
    // Do not show again is checked, yet OpenRun leaves ShowCompletedDialog true. Only Close saves
    // the box, as the next test shows.
    dialog->DoNotShowAgain()->setChecked(true);
    dialog->OpenRunButton()->click();
    EXPECT_EQ(opener.opened, QStringList{Path("dl/pack.zip")});
    EXPECT_TRUE(Released());
    EXPECT_TRUE(Read(Setting::ShowCompletedDialog));
}

TEST_F(CompletionDialogTest, CloseSavesDoNotShowAgainAndOpenFolderOpensTheFolder)
{
    TForm_DownloadComplete* dialog = Complete("notes.txt", "text");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->UnZipButton()->isHidden());
    dialog->DoNotShowAgain()->setChecked(true);
    dialog->CloseButton()->click();
    EXPECT_TRUE(Released());
    EXPECT_FALSE(Read(Setting::ShowCompletedDialog));
    EXPECT_TRUE(opener.opened.isEmpty());

    // Close stored false above, so the setting is written back to true for the second download to
    // show its dialog.
    Write(Setting::ShowCompletedDialog, true);
    dialog = Complete("more.txt", "text");
    ASSERT_NE(dialog, nullptr);
    dialog->OpenFolderButton()->click();
    EXPECT_EQ(opener.opened, QStringList{Path("dl")});
}

TEST_F(CompletionDialogTest, ZipNameWithoutAnArchiveHidesTheZipButtons)
{
    // The name ends in .zip but the content is HTML, so the buttons depend on the content and not
    // on the name.
    TForm_DownloadComplete* dialog = Complete("page.zip", "<html>not found</html>");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->UnZipButton()->isHidden());
    EXPECT_TRUE(dialog->UnZipAndInstallButton()->isHidden());
}

TEST_F(CompletionDialogTest, UnZipExtractsIntoTheChosenFolderAndOpensIt)
{
    TForm_DownloadComplete* dialog = Complete("pack.zip", archive);
    ASSERT_NE(dialog, nullptr);
    TScriptedPrompter prompter;
    // The prompter answers the extraction folder question with Path("out").
    prompter.ExpectPath(Path("out"));
    dialog->UnZipButton()->click();
    EXPECT_TRUE(Released());
    // The folder is opened only after the extraction has finished, which can be after the window
    // set is released, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QStringList{Path("out")});
    EXPECT_EQ(ReadWholeFile(Path("out/readme.txt")), "read me");
}

TEST_F(CompletionDialogTest, UnZipAndInstallOpensTheSetupFromAPrivateCacheFolder)
{
    TForm_DownloadComplete* dialog = Complete("pack.zip", archive);
    ASSERT_NE(dialog, nullptr);
    dialog->UnZipAndInstallButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !opener.opened.isEmpty(); }));
    const QString setup = opener.opened.value(0);
    // The harness points XDG_CACHE_HOME at Path("cache"), so the folder is expected under
    // cache/corvane with an extract- prefix.
    EXPECT_TRUE(setup.startsWith(Path("cache/corvane/extract-"))) << setup.toStdString();
    EXPECT_TRUE(setup.endsWith("/Setup.exe"));
    EXPECT_EQ(ReadWholeFile(setup), "MZ setup");
    struct stat folder;
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(setup).path()).constData(), &folder), 0);
    // Only the owner may use the extraction folder: its permission bits must equal 0700 exactly.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Opened, not made executable or run.
    EXPECT_FALSE(QFileInfo(setup).isExecutable());
}

TEST_F(CompletionDialogTest, AFailedExtractionIsReportedAsAFailure)
{
    // The "../" entry would write outside the target folder. The whole extraction must fail, so
    // even ok.txt is not written.
    TForm_DownloadComplete* dialog = Complete("evil.zip", MakeZip({{"ok.txt", "x"}, {"../escape.txt", "y"}}));
    ASSERT_NE(dialog, nullptr);
    TScriptedPrompter prompter;
    prompter.ExpectPath(Path("out"));
    // The failure prompt is matched by its "Couldn't extract" text and answered Ok.
    prompter.ExpectAnswer("Couldn't extract", TPromptAnswer::Ok);
    dialog->UnZipButton()->click();
    ASSERT_TRUE(WaitFor([&] { return prompter.AllAnswered(); }));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("out/ok.txt")));
    EXPECT_FALSE(QFileInfo::exists(Path("escape.txt")));
    EXPECT_FALSE(prompter.Shown().join("\n").contains("extracted to"));
}

// The size the user gave the dialog is the size it opens with next time, also when
// the program ends with the dialog still open.
TEST_F(CompletionDialogTest, KeepsItsSizeForTheNextDownload)
{
    TForm_DownloadComplete* dialog = Complete("first.txt", "text");
    ASSERT_NE(dialog, nullptr);
    // Grows the dialog by 180 by 120 over its first size, so a restored default size cannot pass
    // the check.
    QSize larger = dialog->size() + QSize(180, 120);
    dialog->resize(larger);
    dialog->CloseButton()->click();
    ASSERT_TRUE(Released());

    dialog = Complete("second.txt", "text");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), larger);
    larger += QSize(40, 30);
    dialog->resize(larger);
    // Destroying the system with the dialog still open must save its size; the third download
    // checks that this happened.
    system.reset(); // the program ends with the dialog open

    dialog = Complete("third.txt", "text");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), larger);
}
