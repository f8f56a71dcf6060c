// The tray icons under Xvfb on a private session bus, as a desktop's StatusNotifier host
// sees them: a fake host registers them, reads their tooltips and pictures, and clicks
// them. ctest runs this binary in xvfb-run and dbus-run-session; elsewhere it skips.
#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/ui/mainwindow/MainWindowHarness.h"
#include "tests/ui/trayhost/StatusNotifierHost.h"
#include "ui/Form_Main.h"
#include "ui/SystemTrayProgress.h"
#include "ui/TrayInfoPanel.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const QColor Yellow(255, 255, 0), Green(0, 128, 0);

class TrayHostTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariable("CORVANE_PRIVATE_BUS") != "1")
            GTEST_SKIP() << "needs an X display and a private session bus (ctest runs it in xvfb-run dbus-run-session)";
        MainWindowTest::SetUp();
        ASSERT_TRUE(host.Start());
    }
    void TearDown() override
    {
        window.reset();
        host.Stop();
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            MainWindowTest::TearDown();
    }
    std::unique_ptr<TForm_Main>& OpenShown()
    {
        window = Open();
        window->ShowAtStart();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    // The service of the item whose tooltip is exactly text.
    QString ServiceOf(const QString& text)
    {
        const auto item = host.WaitForItem(QRegularExpression("^" + QRegularExpression::escape(text) + "$"));
        return item ? item->service : QString();
    }

    StatusNotifierHost host;
    std::unique_ptr<TForm_Main> window;
};

TEST_F(TrayHostTest, ProgressIconsReachTheHostWithTooltipAndPictures)
{
    StartNginx(150'000);
    const QString url = Serve("big.iso", 3'000'000);
    Write(Setting::ShowSystemTrayIcons, true);
    Write(Setting::SplitParts, 2);
    OpenShown();
    ASSERT_TRUE(window->TrayProgress());
    ASSERT_TRUE(window->AddDroppedUrl(url));

    // A tooltip of "N% name" and the rate once some of the file is in, with the gauge
    // at the three sizes: transparent outside the black frame, yellow while
    // downloading, the green bar rising from the bottom.
    const auto item = host.WaitForItem(QRegularExpression("^(\\d+)% big\\.iso\nTransfer Rate: [0-9.,]+ kB/s"), 20000,
                                       [](const TrayItemSeen& seen) {
                                           const QImage& large = seen.icons.value(2);
                                           return !large.isNull() && large.pixelColor(16, 29) == Green;
                                       });
    ASSERT_TRUE(item) << host.Items().size() << " items";
    ASSERT_EQ(item->icons.size(), 3);
    for (int index = 0; index < 3; ++index) {
        const QImage& image = item->icons[index];
        const int size = std::array {16, 22, 32}[index];
        SCOPED_TRACE(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(size - 1, size - 1), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(size / 2, 2), Yellow);
    }

    // The middle click opens the information panel on that download.
    host.Send("secondary", item->service);
    TTrayInfoPanel* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<TTrayInfoPanel*>(widget); found && found->isVisible())
                panel = found;
        return panel != nullptr;
    }));
    EXPECT_EQ(panel->Info().Name, "big.iso");

    // The download pauses: its icon leaves the host, the panel goes with it.
    QPointer<TTrayInfoPanel> open = panel;
    window->DownloadSystem().ActiveDownloaders().first()->Pause();
    EXPECT_TRUE(host.WaitGone(item->service));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open; }));

    Write(Setting::ShowSystemTrayIcons, false);
    window->ApplyTrayProgressSetting();
    EXPECT_FALSE(window->TrayProgress());
}

// The main window's own icon shows at the host; minimising hides the window into it,
// and a click on the icon brings the window back.
TEST_F(TrayHostTest, MinimisingHidesIntoTheTrayAndTheIconBringsTheWindowBack)
{
    OpenShown();
    ASSERT_TRUE(window->TrayIcon());
    const QString service = ServiceOf("Corvane");
    ASSERT_FALSE(service.isEmpty());

    window->showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); })) << "hidden into the tray";
    host.Send("activate", service);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && !window->isMinimized(); }));
}

// Without a tray host minimising just minimises, and a minimised start shows the window
// minimised rather than hiding it for good.
TEST_F(TrayHostTest, WithoutATrayMinimisingJustMinimises)
{
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the fake host stands for a tray";
    host.Stop();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));

    OpenShown();
    EXPECT_FALSE(window->TrayIcon());
    window->showMinimized();
    QTest::qWait(300);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    window.reset();

    Write(Setting::StartMinimized, true);
    window = Open();
    window->ShowAtStart();
    QTest::qWait(300);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}
}
