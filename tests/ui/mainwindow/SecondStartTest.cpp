// The windowed program's session: the command line's URL after the window is made,
// and what later starts hand over (a URL within a second, an empty text bringing the
// window back).
#include "app/GuiSession.h"
#include "coordination/DownloadSystem.h"
#include "platform/instance/HandOverClient.h"
#include "platform/instance/InstanceFiles.h"
#include "tests/support/EventLoop.h"
#include "tests/ui/mainwindow/MainWindowHarness.h"
#include "ui/Form_Main.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {
qint64 HandOver(const QString& text)
{
    qint64 reply = -1;
    RunBesideEventLoop([&] { reply = SendHandOver(HandOverSocketPath(), text.toLocal8Bit()).Reply; });
    return reply;
}

int Downloads(TGuiSession& session)
{
    return session.MainWindow().DownloadSystem().Records().Count();
}
}

// The URL of the command line becomes a download once the window has been made and
// shown, not during its making; one of another protocol is ignored.
TEST_F(MainWindowTest, CommandLineUrlIsAddedAfterTheWindowIsUp)
{
    TGuiSession session("http://127.0.0.1:9/file.bin");
    ASSERT_EQ(session.Start(), std::nullopt);
    EXPECT_TRUE(session.MainWindow().isVisible());
    EXPECT_EQ(Downloads(session), 0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Downloads(session) == 1; }, 2000));
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_EQ(session.MainWindow().DownloadSystem().Records().Get(0)->URL->Url, "http://127.0.0.1:9/file.bin");
}

TEST_F(MainWindowTest, SecondStartHandsOverItsUrlOrBringsTheWindowBack)
{
    TGuiSession session {QString()};
    ASSERT_EQ(session.Start(), std::nullopt);
    TForm_Main& window = session.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(HandOver("http://127.0.0.1:9/handed.iso"), 1);
    EXPECT_EQ(Downloads(session), 1);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(HandOver("/uninstall"), 1);
    EXPECT_EQ(HandOver("mailto:someone@example.org"), 1);
    EXPECT_EQ(Downloads(session), 1);

    for (const auto& hide : {std::function<void()>([&] { window.showMinimized(); }), std::function<void()>([&] { window.hide(); })}) {
        hide();
        QCoreApplication::processEvents();
        EXPECT_EQ(HandOver(""), 1);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
    }

    // Another start of the program while this one runs is a later instance.
    TGuiSession later("http://127.0.0.1:9/later.iso");
    std::optional<int> status;
    RunBesideEventLoop([&] { status = later.Start(); });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Downloads(session) == 2; }, 1000));
}
