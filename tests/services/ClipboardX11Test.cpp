// The monitor against the real X11 clipboard: run under Xvfb with the xcb platform
// (ctest does), another program (xclip) owning the clipboard.
#include "coordination/DownloadSystem.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "services/QtClipboardText.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"

#include <QGuiApplication>
#include <QProcess>

namespace {
// Makes xclip the clipboard's owner with text; it serves it until another owner comes.
bool CopyWithXclip(const QString& text)
{
    // Closing the write channel ends xclip's input; without it xclip would keep waiting for more
    // text, waitForFinished would hit its 5000 ms limit and the copy would report failure.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-i"});
    if (!xclip.waitForStarted(5000))
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000) && xclip.exitCode() == 0;
}

class ClipboardX11Test : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The check stops the test at once on any other Qt platform, because only xcb shares the
        // X11 clipboard that xclip owns.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb with QT_QPA_PLATFORM=xcb";
        Write(Setting::MaxSimultaneousDownloads, 0);
        Write(Setting::DefaultDownloadDirectory, Home());
    }
};
}

TEST_F(ClipboardX11Test, AUrlCopiedByAnotherProgramBecomesADownload)
{
    // The URL is copied before the monitor exists, and the wait lasts until Qt's own clipboard
    // sees it, so Enable finds it already present.
    ASSERT_TRUE(CopyWithXclip("http://127.0.0.1:9/before.zip"));
    TQtClipboardText clipboard;
    ASSERT_TRUE(ProcessEventsUntil([&] { return clipboard.Text() == "http://127.0.0.1:9/before.zip"; }, 5000));

    TDownloadSystem system;
    TMonitorClipboard monitor(system, std::make_unique<TQtClipboardText>());
    monitor.Enable();
    // Enable takes the text already on the clipboard as LastText, so that earlier URL is never
    // turned into a record; only a later, different copy is.
    EXPECT_EQ(monitor.LastText, "http://127.0.0.1:9/before.zip");

    ASSERT_TRUE(CopyWithXclip("http://127.0.0.1:9/from-x11.zip"));
    // The 5000 ms wait leaves room for several of the monitor's polls.
    ASSERT_TRUE(ProcessEventsUntil([&] { return system.Records().Count() > 0; }, 5000))
        << "the 1000 ms poll saw nothing";
    EXPECT_EQ(system.Records().Get(0)->URL->Url, "http://127.0.0.1:9/from-x11.zip");
    // A wait whose condition never holds lets at least one more 1000 ms poll run on the unchanged
    // clipboard, so a second record for the same URL would show up in the count.
    ProcessEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(system.Records().Count(), 1) << "the same text is taken once";
}
