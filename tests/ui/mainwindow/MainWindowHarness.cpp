#include "tests/ui/mainwindow/MainWindowHarness.h"

#include "engine/CombineParts.h"
#include "engine/MirrorPing.h"
#include "records/Settings.h"
#include "ui/Form_Main.h"

#include <QDir>

void MainWindowTest::SetUp()
{
    IsolatedHomeTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    ASSERT_TRUE(QDir().mkpath(Path("dl")));
    Write(Setting::DefaultDownloadDirectory, Path("dl"));
    Write(Setting::TryLocalMirrorlist, false);
    // A URL becomes a download at once; the new-download dialog has tests of its own.
    Write(Setting::ShowSaveDialog, false);
    // No progress window in front of the main window: the offscreen platform activates
    // every window shown, and these tests follow the main window's activation.
    Write(Setting::ShowDownloadWindow, false);
}

void MainWindowTest::TearDown()
{
    TCombineParts::WaitForThreads(5000);
    TMirrorPing::WaitForThreads(5000);
    IsolatedHomeTest::TearDown();
}

std::unique_ptr<TForm_Main> MainWindowTest::Open()
{
    auto window = std::make_unique<TForm_Main>(QDateTime::currentDateTime());
    window->OnTerminate = [this] { ++terminations; };
    return window;
}

void MainWindowTest::StartNginx(qint64 bytesPerSecond)
{
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = bytesPerSecond})) << nginx.Error().toStdString();
}

QString MainWindowTest::Serve(const QString& name, qint64 size)
{
    EXPECT_TRUE(WriteWholeFile(Path("www/" + name), QByteArray(size, 'c')));
    return nginx.Url(name);
}

QString MainWindowTest::StoredStatus(const QString& tempFileName)
{
    return TLocalDownloadinfo(nullptr, tempFileName).Status();
}
