#include "coordination/DownloadSystem.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "services/ClipboardMonitor.h"
#include "tests/support/TempHome.h"

namespace {
class FakeClipboard : public IClipboardText {
public:
    explicit FakeClipboard(std::optional<QString>& text) : text(text) {}
    std::optional<QString> Text() override { return text; }

private:
    std::optional<QString>& text;
};

// A monitor over a clipboard the test writes, adding to a download system whose
// downloads only queue (no connection is made).
class ClipboardMonitorTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        Write(Setting::MaxSimultaneousDownloads, 0);
        Write(Setting::DefaultDownloadDirectory, Home());
        system = std::make_unique<TDownloadSystem>();
    }
    void TearDown() override
    {
        monitor.reset();
        system.reset();
        TempHomeTest::TearDown();
    }
    TMonitorClipboard& Monitor()
    {
        monitor = std::make_unique<TMonitorClipboard>(*system, std::make_unique<FakeClipboard>(clipboard));
        monitor->Enable();
        return *monitor;
    }
    // Copies text and lets one poll see it.
    void Copy(const QString& text)
    {
        clipboard = text;
        monitor->OnTimer();
    }
    QStringList Added() const
    {
        QStringList urls;
        for (const TLocalDownloadinfo* record : system->Records())
            urls.append(record->URL->Url);
        return urls;
    }

    std::optional<QString> clipboard;
    std::unique_ptr<TDownloadSystem> system;
    std::unique_ptr<TMonitorClipboard> monitor;
};
}

TEST_F(ClipboardMonitorTest, NewUrlsOfWantedFilesBecomeDownloads)
{
    Write(Setting::Extensions, "zip r0* exe");
    const struct {
        QString text;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:9/a.zip", true},
        {"https://127.0.0.1:9/dir/b.ZIP", true}, // the masks ignore letter case
        {"ftp://127.0.0.1:9/pub/c.r01", true},
        {"  http://127.0.0.1:9/padded.zip\n", true},
        {"http://127.0.0.1:9/page.html", false},
        {"http://127.0.0.1:9/dir/", false}, // no file name
        {"http://127.0.0.1:9/noext", false},
        {"file:///tmp/local.zip", false},
        {"gopher://127.0.0.1:9/g.zip", false},
        {"look at http://127.0.0.1:9/in-a-sentence.zip", false},
        {"/home/user/a.zip", false},
    };
    Monitor();
    for (const auto& c : cases) {
        const qsizetype before = Added().size();
        Copy(c.text);
        EXPECT_EQ(Added().size() - before, c.taken ? 1 : 0) << c.text.toStdString();
        EXPECT_EQ(monitor->LastText, c.text) << "remembered either way";
    }

    // A mask for the empty extension takes files without one.
    Write(Setting::Extensions, "zip *");
    Copy("http://127.0.0.1:9/noext-again");
    EXPECT_EQ(Added().last(), "http://127.0.0.1:9/noext-again");
}

TEST_F(ClipboardMonitorTest, OnlyTextThatChangedCounts)
{
    clipboard = "http://127.0.0.1:9/there-before.zip";
    Monitor();
    monitor->OnTimer();
    EXPECT_TRUE(Added().isEmpty()) << "text on the clipboard at the start is never taken";

    Copy("http://127.0.0.1:9/a.zip");
    Copy("http://127.0.0.1:9/a.zip");
    Copy("http://127.0.0.1:9/b.zip");
    Copy("http://127.0.0.1:9/a.zip");
    EXPECT_EQ(Added(), QStringList({"http://127.0.0.1:9/a.zip", "http://127.0.0.1:9/b.zip", "http://127.0.0.1:9/a.zip"}))
        << "the same text twice adds once; A, B, A adds A twice";

    // A clipboard that cannot be read now leaves the last text, so the text counts
    // as new once it can be read.
    clipboard.reset();
    monitor->OnTimer();
    EXPECT_EQ(monitor->LastText, "http://127.0.0.1:9/a.zip");
    Copy("http://127.0.0.1:9/c.zip");
    EXPECT_EQ(Added().size(), 4);
}

TEST_F(ClipboardMonitorTest, TextOver64KiBIsNotParsed)
{
    Monitor();
    const QString prefix = "http://127.0.0.1:9/";
    const QString exact = prefix + QString(TMonitorClipboard::MaxUrlTextLength - prefix.size() - 4, 'x') + ".zip";
    Copy(exact);
    EXPECT_EQ(Added().size(), 1) << "64 KiB is still read";
    const QString over = prefix + QString(TMonitorClipboard::MaxUrlTextLength - prefix.size() - 3, 'y') + ".zip";
    Copy(over);
    Copy(over);
    EXPECT_EQ(Added().size(), 1);
    EXPECT_EQ(monitor->LastText.size(), over.size());
}

TEST_F(ClipboardMonitorTest, DisabledItReadsNothingAndCheckNowIsThePoll)
{
    Monitor();
    monitor->Disable();
    EXPECT_FALSE(monitor->Enabled());
    clipboard = "http://127.0.0.1:9/while-off.zip";
    monitor->CheckNow();
    EXPECT_EQ(monitor->LastText, "") << "a window activated while monitoring is off reads nothing";

    // Enabling with a new URL on the clipboard takes it at the next check.
    monitor->Enable();
    monitor->CheckNow();
    EXPECT_EQ(Added(), QStringList{"http://127.0.0.1:9/while-off.zip"});
}
