// The main window's shell offscreen: what it restores and saves, its status bar, the
// drop of links, and the program's end while downloads run.
#include "coordination/DownloadSystem.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/ui/mainwindow/MainWindowHarness.h"
#include "ui/CategoriesTree.h"
#include "ui/Form_Main.h"
#include "ui/MainStatusBar.h"
#include "ui/ToolButtonBar.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {
QStringList MenuTitles(const QMainWindow& window)
{
    QStringList titles;
    for (const QAction* action : window.menuBar()->actions())
        titles.append(action->text());
    return titles;
}

// Every action of the main menu by its caption.
QAction* MenuItem(const QMainWindow& window, const QString& caption)
{
    for (const QAction* menu : window.menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == caption)
                return item;
        }
    }
    return nullptr;
}

int CategoriesWidth(const TForm_Main& window)
{
    return window.CategoriesSplitter()->sizes().value(0);
}

QStringList ListedUrls(TForm_Main& window)
{
    QStringList urls;
    for (const TLocalDownloadinfo* record : window.DownloadSystem().Records())
        urls.append(record->URL ? record->URL->Url : QString());
    return urls;
}
}

// A first start has the defaults; what the user changed comes back at the next start.
TEST_F(MainWindowTest, StartsWithDefaultsAndRestoresWhatItSaved)
{
    {
        auto window = Open();
        EXPECT_FALSE(window->isVisible()) << "shown only once the start-up is done";
        window->ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->windowTitle(), "Corvane 1.3");
        EXPECT_EQ(window->size(), QSize(640, 480));
        EXPECT_EQ(MenuTitles(*window), QStringList({"&File", "&Categories", "&Downloads", "&View", "&Help"}));
        EXPECT_GE(CategoriesWidth(*window), 115);
        EXPECT_EQ(window->StatusPanels()->Panel(0)->text(), "Ready");
        EXPECT_EQ(window->StatusPanels()->Panel(1)->text(), "Hang Up Disabled");
        EXPECT_EQ(window->StatusPanels()->Panel(2)->text(), "Scheduler Disabled");
        EXPECT_TRUE(window->ToolButtons()->UpButton()->isVisible());
        EXPECT_FALSE(window->ToolButtons()->DownButton()->isVisible());
        EXPECT_EQ(window->CategoriesTree()->SelectedNodeIndex(), 0) << "All";

        window->CategoriesTree()->SelectNode(2);

        window->setGeometry(QRect(30, 40, 700, 520));
        window->CategoriesSplitter()->setSizes({180, 520});
        window->ToolButtons()->UpButton()->click(); // small buttons from now on
        window->DoBeforeTerminate();
    }
    auto window = Open();
    window->ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->geometry(), QRect(30, 40, 700, 520));
    EXPECT_EQ(CategoriesWidth(*window), 180);
    EXPECT_FALSE(window->ToolButtons()->UpButton()->isVisible());
    EXPECT_TRUE(window->ToolButtons()->DownButton()->isVisible());
    EXPECT_FALSE(Read(Setting::LargeButtons));
    EXPECT_EQ(window->CategoriesTree()->SelectedNodeIndex(), 2);
}

// A categories panel narrowed under another language grows to the captions of this one.
TEST_F(MainWindowTest, CategoriesPanelIsNeverNarrowerThanItsCaptions)
{
    Write(Setting::CategoriesPanelWidth, 40);
    auto window = Open();
    window->ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QTreeView& tree = *window->CategoriesTree();
    int widest = 0;
    for (int row = 0; row < tree.model()->rowCount(); ++row)
        widest = std::max(widest, tree.sizeHintForIndex(tree.model()->index(row, 0)).width());
    EXPECT_GT(CategoriesWidth(*window), widest);
}

// The stored downloads are listed at start, those the clean-up keeps included (a
// record whose first part file is missing).
TEST_F(MainWindowTest, ListsTheStoredDownloadsAtStart)
{
    for (const char* name : {"one.iso", "two.iso"}) {
        TLocalDownloadinfo record(std::make_unique<TUrl>(QString("http://127.0.0.1:9/") + name));
        record.LocalFileName = Path("dl/") + name;
        record.SetStatus("Paused");
        ASSERT_TRUE(record.SaveToDatFile());
    }
    auto window = Open();
    EXPECT_EQ(window->DownloadSystem().List().rowCount(), 2);
}

// A position on a screen that is gone is brought back onto the primary one; the size
// stays.
TEST_F(MainWindowTest, WindowLeftOnAMissingScreenComesBack)
{
    const QString section = "Form_Main Position";
    Write(Setting::PositionLeft, section, 5000);
    Write(Setting::PositionTop, section, 3000);
    Write(Setting::PositionWidth, section, 500);
    Write(Setting::PositionHeight, section, 300);
    auto window = Open();
    window->ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window->geometry().topLeft()));
    EXPECT_EQ(window->size(), QSize(500, 300));
}

// Panels 1 and 2 toggle their settings; the hang-up panel says "Enabled" only while
// dialling up is on too.
TEST_F(MainWindowTest, StatusBarPanelsToggleTheirSettings)
{
    auto window = Open();
    window->ShowAtStart();
    TMainStatusBar& status = *window->StatusPanels();
    QTest::mouseClick(status.Panel(1), Qt::LeftButton);
    EXPECT_TRUE(Read(Setting::DisconnectAfterDownload));
    EXPECT_EQ(status.Panel(1)->text(), "Hang Up Disabled");
    Write(Setting::ConnectUsingDialUp, true);
    QTest::mouseClick(status.Panel(1), Qt::LeftButton);
    QTest::mouseClick(status.Panel(1), Qt::LeftButton);
    EXPECT_EQ(status.Panel(1)->text(), "Hang Up Enabled");
    QTest::mouseClick(status.Panel(2), Qt::LeftButton);
    EXPECT_TRUE(Read(Setting::UseSchedule));
    EXPECT_EQ(status.Panel(2)->text(), "Scheduler Enabled");
    QTest::mouseClick(status.Panel(3), Qt::LeftButton);
    EXPECT_EQ(status.Panel(2)->text(), "Scheduler Enabled");
}

// The menus' own commands: captions and shortcuts, and what later parts build shown
// but disabled.
TEST_F(MainWindowTest, MenuItemsHaveTheirShortcutsAndLaterOnesWait)
{
    auto window = Open();
    const struct {
        const char* caption;
        const char* shortcut;
        bool enabled;
    } cases[] = {
        {"&Add URL...", "Ctrl+Alt+A", true},       {"&View Server Statistics", "Ctrl+Alt+S", true},
        {"&Clear Statistics", "", true},           {"E&xit", "", true},
        {"&Options...", "", false},                {"&Check for New Version", "", false},
        {"&About...", "", true},                   {"Bug Reports", "", true},
    };
    const QString bugReport = QUrl::fromPercentEncoding(StatusTexts().BugReportLink.toLatin1());
    EXPECT_TRUE(bugReport.contains("\nDistribution: ") && bugReport.contains("\nDesktop: ")) << bugReport.toStdString();
    EXPECT_FALSE(bugReport.contains("Windows"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QAction* item = MenuItem(*window, c.caption);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut().toString(), c.shortcut);
        EXPECT_EQ(item->isEnabled(), c.enabled);
    }
}

// A link dropped in any of the three forms browsers and file managers offer becomes a
// download; what is no http, https or ftp link to a file is ignored.
TEST_F(MainWindowTest, DroppedLinksBecomeDownloads)
{
    auto window = Open();
    window->ShowAtStart();
    const auto drop = [&](QMimeData* data) {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
        delete data;
    };
    auto uriList = new QMimeData;
    uriList->setUrls({QUrl("http://127.0.0.1:9/from-list.bin"), QUrl("http://127.0.0.1:9/second.bin")});
    drop(uriList);
    auto mozUrl = new QMimeData;
    const QString moz = "https://127.0.0.1:9/dir/from-moz.iso\nA title";
    mozUrl->setData("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
    drop(mozUrl);
    auto plain = new QMimeData;
    plain->setText("ftp://127.0.0.1:9/pub/from-text.tar.gz\nmore text");
    drop(plain);
    for (const char* ignored : {"mailto:someone@example.org", "file:///etc/passwd", "http://127.0.0.1:9/", "just words"}) {
        auto text = new QMimeData;
        text->setText(ignored);
        drop(text);
    }
    EXPECT_EQ(ListedUrls(*window), QStringList({"http://127.0.0.1:9/from-list.bin", "https://127.0.0.1:9/dir/from-moz.iso",
                                                "ftp://127.0.0.1:9/pub/from-text.tar.gz"}));
}

// Exit while a download runs asks first: No changes nothing; Yes pauses every download,
// saves "Paused" and ends the program at once.
TEST_F(MainWindowTest, ExitWhileDownloadingAsksThenPausesEverything)
{
    StartNginx(64 * 1024);
    const QString url = Serve("slow.bin", 8 * 1024 * 1024);
    Write(Setting::MaxSimultaneousDownloads, 1);
    auto window = Open();
    window->ShowAtStart();
    ASSERT_TRUE(window->AddDroppedUrl(url));
    ASSERT_TRUE(window->AddDroppedUrl(nginx.Url("queued.bin")));
    TDownloadSystem& system = window->DownloadSystem();
    const QString running = system.Records().Get(0)->TempFileName(), queued = system.Records().Get(1)->TempFileName();
    ASSERT_TRUE(ProcessEventsUntil([&] { return system.Records().Get(0)->Status() == StatusTexts().Downloading; }));
    EXPECT_EQ(system.Records().Get(1)->Status(), StatusTexts().Queued);

    TScriptedPrompter prompter;
    prompter.ExpectAnswer("Download(s) in progress. Exit anyway?", TPromptAnswer::No);
    window->ExitCommand();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(system.Records().Get(0)->Status(), StatusTexts().Downloading);

    prompter.ExpectAnswer("Download(s) in progress. Exit anyway?", TPromptAnswer::Yes);
    QElapsedTimer clock;
    clock.start();
    window->ExitCommand();
    EXPECT_EQ(terminations, 1);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(prompter.AllAnswered());
    EXPECT_EQ(StoredStatus(running), "Paused");
    EXPECT_EQ(StoredStatus(queued), "Paused");
    EXPECT_FALSE(window->isVisible());
    window->ExitCommand();
    EXPECT_EQ(terminations, 1) << "the program ends once";
}

// While the exit question is open the download finishes and its record is freed; the
// answer then finds nothing running and the program goes on (run under ASan).
TEST_F(MainWindowTest, DownloadFinishingWhileTheExitQuestionIsOpen)
{
    StartNginx(256 * 1024);
    const QString url = Serve("short.bin", 512 * 1024);
    Write(Setting::RemoveSuccessfulDownloadFromList, true);
    auto window = Open();
    window->ShowAtStart();
    TDownloadSystem& system = window->DownloadSystem();
    ASSERT_TRUE(window->AddDroppedUrl(url));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !system.ActiveDownloaders().isEmpty(); }));

    TScriptedPrompter prompter;
    prompter.Expect({"Exit anyway?", TPromptAnswer::No, {}, [&] {
                         EXPECT_TRUE(ProcessEventsUntil([&] { return system.Records().Count() == 0; }, 20000));
                     }});
    window->ExitCommand();
    EXPECT_EQ(terminations, 0);
    window->UpdateStatusBarFast();
    EXPECT_EQ(QFileInfo(Path("dl/short.bin")).size(), 512 * 1024);
    window->ExitCommand(); // nothing runs: no question
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(prompter.AllAnswered());
}

// The Pause and Resume buttons act on the selection as it is when clicked.
TEST_F(MainWindowTest, ToolButtonsActOnTheSelection)
{
    StartNginx(64 * 1024);
    auto window = Open();
    window->ShowAtStart();
    ASSERT_TRUE(window->AddDroppedUrl(Serve("slow.bin", 4 * 1024 * 1024)));
    TDownloadSystem& system = window->DownloadSystem();
    TLocalDownloadinfo* record = system.Records().Get(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return record->Status() == StatusTexts().Downloading; }));
    const auto button = [&](const QString& caption) {
        for (QToolButton* found : window->ToolButtons()->findChildren<QToolButton*>()) {
            if (found->text() == caption)
                return found;
        }
        return static_cast<QToolButton*>(nullptr);
    };
    ASSERT_GE(system.AssociatedRow(record), 0);
    system.List().SelectionModel()->select(system.List().index(system.AssociatedRow(record), 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    button("Pause")->click();
    EXPECT_EQ(record->Status(), StatusTexts().Paused);
    button("Resume")->click();
    EXPECT_TRUE(ProcessEventsUntil([&] { return record->Status() == StatusTexts().Downloading; }));
}
