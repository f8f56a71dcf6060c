/*
 * Drives the built npcorvane.so through TNpBrowserHost, a simulated browser. The host loads the
 * library, fills host.Plugin through Start and records the plug-in's painting, window subclassing
 * and instance-data allocations. OfferStream walks through the calls a browser makes for a
 * full-page link to a zip file. The tests then check the program's recorded arguments and the
 * texts painted in the window, and that destroy gives back the window procedure, its properties
 * and the instance data. Other tests call the exported entry points and the function table
 * directly with bad or missing input.
 */
#include "records/core/SettingsStore.h"
#include "platform/registry/Registry.h"
#include "tests/support/ArgvRecorder.h"
#include "tests/support/IsolatedHome.h"
#include "tests/support/NpBrowserHost.h"

#include <QFile>
#include <cstring>

namespace {
class NpcorvaneHostTest : public IsolatedHomeTest {
protected:
    void SetUp() override
    {
        IsolatedHomeTest::SetUp();
        // Each test calls host.Start itself, some with a chosen browser version.
        ASSERT_TRUE(host.Load(CORVANE_BIN_DIR "/npcorvane.so"));
    }
    // NPP_New, a window, a stream for url, the data offered: what a browser does with a
    // link to a file of the plug-in's types.
    void OfferStream(const char* url)
    {
        // NP_FULL makes a full-page instance for the link's own type.
        ASSERT_EQ(host.Plugin.newp(const_cast<char*>("application/zip"), &host.Instance, NP_FULL, 0, nullptr,
                                   nullptr, nullptr),
                  NPERR_NO_ERROR);
        EXPECT_EQ(host.Plugin.setwindow(&host.Instance, &host.WindowRecord), NPERR_NO_ERROR);
        NPStream stream;
        stream.url = url;
        uint16_t type = NP_NORMAL;
        EXPECT_EQ(host.Plugin.newstream(&host.Instance, const_cast<char*>("application/zip"), &stream, 0, &type),
                  NPERR_NO_ERROR);
        // The plug-in is expected to keep the normal stream mode rather than ask for a file.
        EXPECT_EQ(type, NP_NORMAL);
        char data[16] = {};
        EXPECT_EQ(host.Plugin.writeready(&host.Instance, &stream), 0x0FFFFFFF);
        // The plug-in takes only the URL from the stream and refuses the data with -1, so nothing
        // is downloaded through it.
        EXPECT_EQ(host.Plugin.write(&host.Instance, &stream, 0, sizeof data, data), -1) << "the data is refused";
        // Earlier draw calls are dropped, so Drawn holds only the paint that UpdateWindow
        // triggers.
        host.Window.Drawn.clear();
        UpdateWindow(&host.Window);
    }
    std::vector<std::string> TextsDrawn() const
    {
        // Each text becomes "x,y text", e.g. "20,5 URL sent to Corvane.", so position and wording
        // are checked together.
        std::vector<std::string> texts;
        for (const TNpDrawCall& call : host.Window.Drawn)
            if (call.Kind == TNpDrawCall::TextOut)
                texts.push_back(std::to_string(call.X) + "," + std::to_string(call.Y) + " " + call.Text);
        return texts;
    }
    TNpBrowserHost host;
};
}

TEST_F(NpcorvaneHostTest, AStreamHandsItsUrlToTheProgramAndShowsTheNotice)
{
    ASSERT_EQ(host.Start(), NPERR_NO_ERROR);
    // Version 9 and no event handler are what the function table holds after Start.
    EXPECT_EQ(host.Plugin.version, 9);
    EXPECT_EQ(host.Plugin.event, nullptr);
    OfferStream("http://h/a b.zip");
    // The isolated home's stored Path names the recorder itself, so argv[0] is the recorder's
    // path, and the space in the URL is passed unencoded.
    EXPECT_EQ(WaitForRecordedArgv(RecordFile()),
              (std::vector<std::string> {ArgvRecorderPath().toStdString(), "--", "http://h/a b.zip"}));
    ASSERT_FALSE(host.Window.Drawn.empty());
    EXPECT_EQ(host.Window.Drawn.front(),
              (TNpDrawCall {TNpDrawCall::FillRect, host.Window.Client, RGB(255, 255, 255), {}, 0, 0, {}}));
    EXPECT_EQ(TextsDrawn(), (std::vector<std::string> {"20,5 URL sent to Corvane.",
                                                        "20,30 Click 'Back' to go back and keep browsing.    "}));
    // While the instance lives, its data is kept as a property of the browser's window.
    EXPECT_EQ(host.Window.Properties.count("instance->pdata"), 1u);
    const int before = TNpBrowserHost::MessagesToBrowser;
    SendMessage(&host.Window, 0x0201);
    // MessagesToBrowser counts what reaches the browser's own procedure, so a message the
    // plug-in's procedure passes on raises it by one.
    EXPECT_EQ(TNpBrowserHost::MessagesToBrowser, before + 1) << "other messages reach the browser's procedure";

    EXPECT_EQ(host.Plugin.destroy(&host.Instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(host.Window.Proc, &TNpBrowserHost::BrowserWindowProc) << "the window has its own procedure back";
    EXPECT_TRUE(host.Window.Properties.empty());
    // Outstanding counts allocations made through the browser and not yet freed.
    EXPECT_EQ(TNpBrowserHost::Outstanding(), 0) << "the instance data went back to the browser";
    EXPECT_EQ(host.Shutdown(), NPERR_NO_ERROR);
}

TEST_F(NpcorvaneHostTest, WithoutAProgramPathThePageStaysWhite)
{
    TRegistry reg;
    // Deleting the Path value leaves the plug-in with no program to start.
    ASSERT_TRUE(reg.OpenKey("Software\\Corvane", false) && reg.DeleteValue("Path"));
    ASSERT_EQ(host.Start(), NPERR_NO_ERROR);
    OfferStream("http://h/a.zip");
    // The page is still filled white, but no notice is drawn and no argument record appears.
    EXPECT_TRUE(TextsDrawn().empty());
    EXPECT_EQ(host.Window.Drawn.front().Kind, TNpDrawCall::FillRect);
    EXPECT_FALSE(QFile::exists(RecordFile()));
    EXPECT_EQ(host.Plugin.destroy(&host.Instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(TNpBrowserHost::Outstanding(), 0);
}

TEST_F(NpcorvaneHostTest, InstanceDataHasItsRealSizeAndWindowsComeAndGo)
{
    ASSERT_EQ(host.Start(), NPERR_NO_ERROR);
    ASSERT_EQ(host.Plugin.newp(nullptr, &host.Instance, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
    // On a 64-bit build that is at least 3 * 8 + 2 * 4 = 32 bytes.
    EXPECT_GE(TNpBrowserHost::LastAllocation(), 3 * sizeof(void*) + 2 * sizeof(int)) << "three pointers and two numbers";
    // No window yet, then one, then another, then none.
    EXPECT_EQ(host.Plugin.setwindow(&host.Instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(host.Plugin.setwindow(&host.Instance, &host.WindowRecord), NPERR_NO_ERROR);
    TNpWindow other;
    other.Proc = &TNpBrowserHost::BrowserWindowProc;
    other.Client = {0, 0, 10, 10};
    NPWindow otherRecord;
    otherRecord.window = &other;
    // Switching windows restores the first window's procedure and removes its properties, while
    // the new window is taken over.
    EXPECT_EQ(host.Plugin.setwindow(&host.Instance, &otherRecord), NPERR_NO_ERROR);
    EXPECT_EQ(host.Window.Proc, &TNpBrowserHost::BrowserWindowProc);
    EXPECT_TRUE(host.Window.Properties.empty());
    EXPECT_NE(other.Proc, &TNpBrowserHost::BrowserWindowProc);
    // Giving the same window twice must not subclass it a second time.
    EXPECT_EQ(host.Plugin.setwindow(&host.Instance, &otherRecord), NPERR_NO_ERROR) << "the same window again";
    NPWindow empty;
    EXPECT_EQ(host.Plugin.setwindow(&host.Instance, &empty), NPERR_NO_ERROR);
    // A record without a window gives the last window its own procedure back.
    EXPECT_EQ(other.Proc, &TNpBrowserHost::BrowserWindowProc);
    EXPECT_EQ(host.Plugin.destroy(&host.Instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(TNpBrowserHost::Outstanding(), 0);

    NPPrint print;
    print.mode = NP_FULL;
    print.print.fullPrint.pluginPrinted = true;
    host.Plugin.print(&host.Instance, &print);
    // The plug-in leaves full-page printing to the browser by setting pluginPrinted to false.
    EXPECT_FALSE(print.print.fullPrint.pluginPrinted);
}

TEST_F(NpcorvaneHostTest, EntryPointsRefuseWhatTheyCannotServe)
{
    const auto getEntryPoints = host.Entry<NP_GetEntryPointsFunction>("NP_GetEntryPoints");
    const auto initialize = host.Entry<NP_InitializeFunction>("NP_Initialize");
    EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPPluginFuncs tooShort;
    tooShort.size = 4;
    // A table whose size field is too small for the plug-in's functions is refused.
    EXPECT_EQ(getEntryPoints(&tooShort), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(tooShort.newp, nullptr) << "nothing written past the table's end";
    EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    // After the refused version the table stays unfilled, as the next check confirms.
    EXPECT_EQ(host.Start(0x0100), NPERR_INCOMPATIBLE_VERSION_ERROR) << "major version 1";
    EXPECT_EQ(host.Plugin.urlnotify, nullptr);
    // 0x0009 is major 0, minor 9.
    EXPECT_EQ(host.Start(0x0009), NPERR_NO_ERROR);
    EXPECT_NE(host.Plugin.urlnotify, nullptr) << "filled for minor versions above 8";

    // Each instance call checks its instance pointer before using it.
    EXPECT_EQ(host.Plugin.newp(nullptr, nullptr, NP_FULL, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(host.Plugin.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(host.Plugin.setwindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(host.Plugin.newstream(nullptr, nullptr, nullptr, 0, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(host.Plugin.destroystream(nullptr, nullptr, 0), NPERR_INVALID_INSTANCE_ERROR);
}

TEST_F(NpcorvaneHostTest, TypesAndExtensionsPairUp)
{
    const auto version = host.Entry<NP_GetVersionStringFunction>("NP_GetVersionString");
    EXPECT_STREQ(version("FileDescription"), "Corvane NS6/Opera Plugin");
    // Keys other than FileDescription have no string.
    EXPECT_EQ(version("FileOpenName"), nullptr);
    // Each entry is type:extensions:description. Several extensions are joined by commas and
    // entries by semicolons, with none after the last.
    EXPECT_STREQ(host.Entry<NP_GetMIMEDescriptionFunction>("NP_GetMIMEDescription")(),
                 "application/octet-stream:exe:Corvane NS6/Opera Plugin;"
                 "application/x-msdownload:exe:Corvane NS6/Opera Plugin;"
                 "application/zip:zip:Corvane NS6/Opera Plugin;"
                 "application/x-zip-compressed:zip:Corvane NS6/Opera Plugin;"
                 "application/arj:arj:Corvane NS6/Opera Plugin;"
                 "application/rar:rar:Corvane NS6/Opera Plugin;"
                 "audio/wav:wav:Corvane NS6/Opera Plugin;"
                 "audio/x-wav:wav:Corvane NS6/Opera Plugin;"
                 "audio/mpeg:mp3,mp2:Corvane NS6/Opera Plugin;"
                 "video/mpeg:mpg,mpeg:Corvane NS6/Opera Plugin;"
                 "video/quicktime:mov:Corvane NS6/Opera Plugin;"
                 "video/msvideo:avi:Corvane NS6/Opera Plugin;"
                 "video/x-msvideo:avi:Corvane NS6/Opera Plugin;"
                 "video/x-ms-asf:asf:Corvane NS6/Opera Plugin");
}
