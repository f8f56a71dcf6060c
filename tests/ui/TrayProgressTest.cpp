// The tray progress icons offscreen: the gauge's pictures and tooltip, and the icon list
// kept in step with a real download system fetching from nginx on loopback, through a
// tray that records what it is shown.
#include "engine/Downloader.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/ScriptedPrompter.h"
#include "ui/SystemTrayProgress.h"
#include "ui/TrayInfoPanel.h"
#include "ui/TrayProgressIcon.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Green is (0, 128, 0), not full green, and the gauge pixels are compared against these exact
// values.
const QColor Yellow(255, 255, 0), Red(255, 0, 0), Green(0, 128, 0);

// Rows of the column in the middle, from the bottom of the frame's inside up, that are
// green.
int GreenRows(const QImage& image)
{
    // Walks up the middle column from height - 2 and stops at row 2 or at the first pixel that is
    // not green. At 16 pixels that scans rows 14 down to 2, at most 13 rows, which equals size -
    // 3.
    int rows = 0;
    for (int y = image.height() - 2; y >= 2 && image.pixelColor(image.width() / 2, y) == Green; --y)
        ++rows;
    return rows;
}

TEST(TrayGauge, FrameByStateAndBarByProgressAtEverySize)
{
    // The frame colour expected for states that are neither running nor failed, such as Paused or
    // Queued.
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    const TStatusTexts& s = StatusTexts();
    struct Case {
        QString status;
        qint64 done, size;
        QColor frame;
        double filled; // share of the frame's inside
    };
    // filled is multiplied by the inside height and rounded. For example, 500 of 1000 at 16 pixels
    // gives lround(0.5 * 13) = 7 green rows.
    const std::vector<Case> cases = {
        {s.Downloading, 0, 1000, Yellow, 0},
        {s.Downloading, 500, 1000, Yellow, 0.5},
        {s.Downloading, 1000, 1000, Yellow, 1},
        {s.Downloading, 5000, 1000, Yellow, 1}, // more than the size never leaves the frame
        {s.Downloading, 500, 0, Yellow, 0},     // size not known: no bar
        {s.Downloading, 500, -1, Yellow, 0},
        {s.Timeout, 250, 1000, Red, 0.25},
        {s.FileNotFound, 0, 1000, Red, 0},
        {s.FilesizeMismatch, 0, 1000, Red, 0},
        {s.CouldntConnect, 0, 1000, Red, 0},
        {s.LostConnection, 0, 1000, Red, 0},
        {s.CouldntLogin, 0, 1000, Red, 0},
        {s.CertificateFailed, 0, 1000, Red, 0},
        {s.ResumeNotSupported, 0, 1000, buttonFace, 0},
        {s.Paused, 300, 1000, buttonFace, 0.3},
        {s.Queued, 0, 1000, buttonFace, 0},
        {s.ContactingHost, 0, 0, buttonFace, 0},
    };
    for (const Case& c : cases) {
        // The frame colour depends only on the status and the palette; the same colour is then
        // drawn at each size.
        const QColor frame = TrayStateColor(c.status, QApplication::palette());
        EXPECT_EQ(frame, c.frame) << c.status.toStdString();
        for (const int size : TrayIconSizes) {
            SCOPED_TRACE(c.status.toStdString() + " " + std::to_string(c.done) + "/" + std::to_string(c.size) + " at "
                         + std::to_string(size) + " px");
            const QImage image = DrawTrayProgressImage(size, frame, c.done, c.size);
            ASSERT_EQ(image.size(), QSize(size, size));
            // The outermost pixels stay clear while the pixels one step in are black, so the black
            // frame starts one pixel inside the image.
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "outside the frame";
            EXPECT_EQ(image.pixelColor(size - 1, 0).alpha(), 0);
            for (const QPoint corner : {QPoint(1, 1), QPoint(size - 1, 1), QPoint(1, size - 1), QPoint(size - 1, size - 1)})
                EXPECT_EQ(image.pixelColor(corner), QColor(Qt::black));
            const int inside = size - 3;
            EXPECT_EQ(GreenRows(image), int(std::lround(c.filled * inside)));
            // A full bar also covers the top row of the inside, so the frame colour there is
            // checked only when the bar is not full.
            if (c.filled < 1) {
                EXPECT_EQ(image.pixelColor(size / 2, 2), c.frame) << "the top of the inside";
            }
        }
    }
    // The finished icon carries one picture for each of the three tray sizes.
    const QIcon icon = TrayProgressIcon(Yellow, 1, 2);
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({{16, 16}, {22, 22}, {32, 32}}));
}

TEST(TrayGauge, ToolTip)
{
    struct Case {
        qint64 done, size;
        QString rate, timeLeft, tip;
    };
    // The percentage is rounded: 1 of 3 gives 33% and 2 of 3 gives 67%. A rate or time given as
    // "N/A" or empty drops its line, and a size of 0 or -1 drops the percentage.
    const std::vector<Case> cases = {
        {1, 3, "12.5", "00:01:02", "33% a.iso\nTransfer Rate: 12.5 kB/s\nTime Left: 00:01:02"},
        {2, 3, "N/A", "N/A", "67% a.iso"},
        {0, 1000, "", "", "0% a.iso"},
        {1000, 1000, "0.0", "00:00:00", "100% a.iso\nTransfer Rate: 0.0 kB/s\nTime Left: 00:00:00"},
        {5000, 0, "40.0", "N/A", "a.iso\nTransfer Rate: 40.0 kB/s"}, // size not known: the name alone
        {5000, -1, "N/A", "N/A", "a.iso"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayToolTip("a.iso", c.done, c.size, c.rate, c.timeLeft), c.tip) << c.done << "/" << c.size;
}

// A tray that keeps what each icon shows.
class RecordingTray {
public:
    // Each icon adds itself to tray.icons when made and removes itself when destroyed, so icons
    // always lists exactly the icons that currently exist.
    class Icon final : public ITrayIcon {
    public:
        explicit Icon(RecordingTray& tray) : tray(tray) { tray.icons.push_back(this); }
        ~Icon() override { std::erase(tray.icons, this); }
        void SetIcon(const QIcon& value) override
        {
            icon = value;
            // drawn counts the calls to SetIcon, which lets tests tell whether a tick redrew the
            // gauge.
            ++drawn;
        }
        void SetToolTip(const QString& text) override { tip = text; }
        void SetMenu(QMenu* value) override { menu = value; }
        // Passes the click to ITrayIcon's OnClick, the way a real tray click would arrive.
        void Click(TClick click) { OnClick(click); }
        QAction* Item(const QString& caption) const
        {
            // Returns the first menu action with this caption, or nullptr if there is none. The
            // menu must already have been set.
            for (QAction* action : menu->actions())
                if (action->text() == caption)
                    return action;
            return nullptr;
        }

        RecordingTray& tray;
        QIcon icon;
        QString tip;
        QMenu* menu = nullptr;
        int drawn = 0;
    };

    TTrayIconFactory Factory()
    {
        // Each icon keeps a reference to this tray. recording is declared before tray, so it is
        // destroyed after every icon has removed itself from it.
        return [this] { return std::make_unique<Icon>(*this); };
    }
    std::vector<Icon*> icons;
};

class TrayProgressTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("www")));
        // Two parts for each download; the panel test expects one progress slot per part.
        Write(Setting::SplitParts, 2);
        // The rate limit keeps the 3'000'000-byte files transferring for several seconds, so
        // downloads are still running when the ticks and clicks happen.
        ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = 100'000})) << nginx.Error().toStdString();
        windows.progressWindows = true;
        Create();
        tray = std::make_unique<TSystemTrayProgress>(*system, recording.Factory());
    }
    void TearDown() override
    {
        // The tray progress is built on the system, so it is released before the base tears the
        // system down.
        tray.reset();
        DownloadSystemTest::TearDown();
    }
    // A running download of a served file of size bytes into dl/.
    TDownloader* Download(const QString& name, qint64 size = 3'000'000) // two parts of over 1 MiB
    {
        EXPECT_TRUE(WriteWholeFile(Path("www/" + name), Content(size)));
        TLocalDownloadinfo* record = Add(nginx.Url(name), "dl/" + name);
        // Also waits for LastTransferCount > 0, so the first tick already has progress to show in
        // the gauge and tooltip.
        EXPECT_TRUE(WaitFor([&] {
            const TDownloader* d = system->AssociatedDownloader(record);
            return d && record->Status() == StatusTexts().Downloading && d->LastTransferCount > 0;
        })) << name.toStdString();
        return system->AssociatedDownloader(record);
    }
    RecordingTray::Icon* IconOf(const TDownloader* downloader) const
    {
        const TTrayIconListItem* item = tray->ItemOf(downloader);
        // Every item's icon comes from recording.Factory, which makes this downcast valid.
        return item ? static_cast<RecordingTray::Icon*>(&item->Icon()) : nullptr;
    }
    // Lets the download system's reaper free what it released.
    void Reap() { QTest::qWait(3 * 100); }

    RecordingTray recording;
    std::unique_ptr<TSystemTrayProgress> tray;
};

TEST_F(TrayProgressTest, IconPerRunningDownloadAndEveryStaleOneGoesInOneTick)
{
    TDownloader* a = Download("a.iso");
    TDownloader* b = Download("b.iso");
    // A single tick creates one icon for each running download.
    tray->OnUpdateTimer();
    ASSERT_EQ(recording.icons.size(), 2u);
    for (const auto& [downloader, name] : {std::pair(a, QString("a.iso")), std::pair(b, QString("b.iso"))}) {
        RecordingTray::Icon* icon = IconOf(downloader);
        ASSERT_TRUE(icon) << name.toStdString();
        // The tooltip opens with a percentage and the file name, followed by a newline or by the
        // end of the text.
        EXPECT_TRUE(icon->tip.contains(QRegularExpression("^\\d+% " + name + "(\n|$)"))) << icon->tip.toStdString();
        EXPECT_EQ(icon->icon.availableSizes().size(), 3);
    }
    // Nothing arrives between ticks that run back to back: no gauge moves, none is drawn.
    const int drawn = IconOf(a)->drawn;
    // Two ticks in a row see no new bytes, so SetIcon is not called again.
    tray->OnUpdateTimer();
    tray->OnUpdateTimer();
    EXPECT_EQ(IconOf(a)->drawn, drawn) << "redrawn only when the gauge moved";

    // Both end before the next tick, and their downloaders are freed.
    a->Pause();
    b->Pause();
    Reap();
    TDownloader* c = Download("c.iso");
    tray->OnUpdateTimer();
    ASSERT_EQ(recording.icons.size(), 1u) << "both stale icons went in the same tick";
    EXPECT_TRUE(IconOf(c));
    EXPECT_TRUE(recording.icons[0]->tip.contains("c.iso"));
}

TEST_F(TrayProgressTest, MenuCommandsFindTheirDownloadAgain)
{
    TDownloader* downloader = Download("a.iso");
    TLocalDownloadinfo* record = downloader->DownloadInfo;
    tray->OnUpdateTimer();
    RecordingTray::Icon* icon = IconOf(downloader);
    ASSERT_TRUE(icon);
    QStringList captions;
    for (const QAction* action : icon->menu->actions())
        captions.append(action->text());
    // Empty captions are the menu's separators.
    EXPECT_EQ(captions, QStringList({"Show/Hide Download Window", "", "Pause", "Schedule", "Abort", "", "Details"}));

    // Hiding the window first shows that a primary click brings it back; the menu item then hides
    // it again.
    system->HideDownloadForm(downloader);
    icon->Click(ITrayIcon::TClick::Primary);
    const TDownloadForms* forms = system->WindowSets().GetDownloadForms(downloader);
    ASSERT_TRUE(forms && forms->DownloadWindow);
    EXPECT_TRUE(forms->DownloadWindow->IsVisible());
    icon->Item("Show/Hide Download Window")->trigger();
    EXPECT_FALSE(forms->DownloadWindow->IsVisible());

    icon->Item("Schedule")->trigger();
    // Scheduling updates both the record in memory and the record file on disk, and frees the
    // downloader.
    EXPECT_EQ(record->Status(), StatusTexts().Scheduled);
    EXPECT_EQ(TLocalDownloadinfo(nullptr, record->TempFileName()).Status(), StatusTexts().Scheduled);
    EXPECT_FALSE(system->AssociatedDownloader(record));
    // The menu of a download that has gone does nothing, before and after the tick.
    icon->Item("Pause")->trigger();
    icon->Item("Abort")->trigger(); // no question for a download that has gone
    Reap();
    tray->OnUpdateTimer();
    EXPECT_TRUE(recording.icons.empty());

    // A new downloader gets a new icon, and Pause on it finds the download again and pauses it.
    system->AddDownload(record, true);
    ASSERT_TRUE(WaitForStatus(record, StatusTexts().Downloading));
    tray->OnUpdateTimer();
    ASSERT_EQ(recording.icons.size(), 1u);
    recording.icons[0]->Item("Pause")->trigger();
    EXPECT_EQ(record->Status(), StatusTexts().Paused);
}

TEST_F(TrayProgressTest, AbortAsksFirstAndSurvivesTheDownloadEndingMeanwhile)
{
    TDownloader* downloader = Download("a.iso");
    TLocalDownloadinfo* record = downloader->DownloadInfo;
    tray->OnUpdateTimer();
    QPointer<QMenu> menu = IconOf(downloader)->menu;
    TScriptedPrompter prompter;

    // Answering No leaves the same downloader running.
    prompter.ExpectAnswer("Are you sure you want to abort the download?", TPromptAnswer::No);
    IconOf(downloader)->Item("Abort")->trigger();
    EXPECT_EQ(system->AssociatedDownloader(record), downloader) << "No keeps it running";

    // While the question is open the download pauses, its downloader is freed and the
    // tick takes its icon (and the menu asking) away.
    prompter.Expect({"abort", TPromptAnswer::Yes, {}, [&] {
                         // Runs while the abort question is still open. The tick removes the icon
                         // whose menu asked, so the Yes that follows must find no download and
                         // abort nothing.
                         downloader->Pause();
                         Reap();
                         tray->OnUpdateTimer();
                     }});
    IconOf(downloader)->Item("Abort")->trigger();
    EXPECT_TRUE(prompter.AllAnswered());
    EXPECT_TRUE(recording.icons.empty());
    EXPECT_EQ(record->Status(), StatusTexts().Paused) << "nothing aborted what had gone";
    // The menu is deleted through a deferred deletion, so pending events and deletions are run
    // before the check.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu) << "the menu went after its command";

    TDownloader* b = Download("b.iso");
    TLocalDownloadinfo* bRecord = b->DownloadInfo;
    tray->OnUpdateTimer();
    prompter.ExpectAnswer("abort", TPromptAnswer::Yes);
    IconOf(b)->Item("Abort")->trigger();
    // A confirmed abort on a running download frees its downloader and removes its record from the
    // list.
    EXPECT_FALSE(system->AssociatedDownloader(bRecord));
    EXPECT_FALSE(Named("b.iso")) << "an aborted download leaves the list";
}

TEST_F(TrayProgressTest, PanelOpensOnMiddleClickOrDetailsAndClosesOnClickOrEscape)
{
    TDownloader* downloader = Download("a.iso");
    tray->OnUpdateTimer();
    TTrayIconListItem* item = tray->ItemOf(downloader);
    RecordingTray::Icon* icon = IconOf(downloader);
    const auto panelGoes = [&] {
        // Pending deletions are run first, so a panel closed by deferred deletion counts as gone
        // straight away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return item->InfoPanel() == nullptr;
    };

    icon->Click(ITrayIcon::TClick::Middle);
    TTrayInfoPanel* panel = item->InfoPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Info().Name, "a.iso");
    EXPECT_EQ(panel->Info().Progress.Slots.size(), 2u) << "a bar for each part";
    EXPECT_GT(panel->Info().Progress.Whole, 0.0);
    const double before = panel->Info().Progress.Whole;
    // Waits up to 5000 ms for the panel's overall progress to grow, which shows it follows the
    // running download.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->Info().Progress.Whole > before; }, 5000)) << "follows the download";
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panelGoes());

    icon->Item("Details")->trigger();
    ASSERT_TRUE(item->InfoPanel());
    QTest::mouseClick(item->InfoPanel(), Qt::LeftButton);
    EXPECT_TRUE(panelGoes());

    // Middle clicks toggle the panel: the first opens it and the second closes it.
    icon->Click(ITrayIcon::TClick::Middle);
    icon->Click(ITrayIcon::TClick::Middle);
    EXPECT_TRUE(panelGoes()) << "a second middle click closes it";

    // The panel goes with its download's icon.
    icon->Click(ITrayIcon::TClick::Middle);
    // Watches the panel while the download is paused, freed and its icon dropped, to show the
    // panel goes with the icon.
    QPointer<TTrayInfoPanel> open = item->InfoPanel();
    downloader->Pause();
    Reap();
    tray->OnUpdateTimer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(open);
}
}
