/*
 * Loads the built handler library through the COM server layer the way a browser would. SetUp
 * stores a zip mask, links an argument recorder where the stored program Path points, and
 * registers the library. Each test then looks up the ProgID, creates the object and calls
 * Initialize through IDispatch::Invoke. Taken reduces each call to the short the handler returns,
 * and the recorder's file shows which arguments the program got. TearDown expects the library to
 * agree to unload, so every handler must be released before it runs.
 */
#include "platform/com/ComServer.h"
#include "platform/com/ServerLibrary.h"
#include "records/core/SettingsStore.h"
#include "tests/support/ArgvRecorder.h"
#include "tests/support/IsolatedHome.h"

#include <QDir>
#include <QFile>

namespace {
// Path of the handler as built; each test registers this file, or a copy of it, in the isolated
// hive.
const std::string NethelmLibrary = CORVANE_BIN_DIR "/Nethelm.so";

// Plays the browser that asks its automation protocol handler about every URL: the
// handler is found by its ProgID through the hive, like the browser finds it.
class NethelmHostTest : public IsolatedHomeTest {
protected:
    void SetUp() override
    {
        IsolatedHomeTest::SetUp();
        ASSERT_TRUE(SettingsStore::WriteString("Options", "Extensions", "zip"));
        // The handler takes Webgrip.so from its own folder; Webgrip starts the program
        // file Path names.
        ASSERT_TRUE(QDir().mkpath(Path("program")));
        // Starting program/corvane runs the argument recorder, which writes its argv to RecordFile
        // for WaitForRecordedArgv to read back.
        ASSERT_TRUE(QFile::link(ArgvRecorderPath(), Path("program/corvane")));
        SettingsStore::WriteString("", "Path", Local("program/corvane"));
        Register(NethelmLibrary);
    }
    void Register(const std::string& nethelm)
    {
        TServerLibrary registrar;
        ASSERT_TRUE(registrar.Load(nethelm)) << registrar.Error();
        ASSERT_EQ(registrar.Entry<DllRegisterServerFunction>("DllRegisterServer")(), S_OK);
        // The library exports registration only; no unregister entry is expected.
        EXPECT_EQ(registrar.Symbol("DllUnregisterServer"), nullptr);
    }
    void TearDown() override
    {
        // S_OK here means every object the test created was released, so a test that keeps a
        // handler alive fails at this point.
        EXPECT_EQ(library.CanUnloadNow(), S_OK);
        IsolatedHomeTest::TearDown();
    }
    IDispatch* Create()
    {
        // The CLSID comes from the entries DllRegisterServer wrote, and LoadRegistered loads
        // whichever file those entries name, so registering a copy redirects Create to that copy.
        const auto clsid = ClsidFromProgId("CorvaneNS.ProtocolHandler");
        EXPECT_TRUE(clsid);
        IDispatch* handler = nullptr;
        if (clsid && library.LoadRegistered(*clsid)) {
            EXPECT_EQ(library.CreateInstance(*clsid, IID_IDispatch, reinterpret_cast<void**>(&handler)), S_OK);
        }
        return handler;
    }
    // Initialize(protocol, url) through Invoke, as an automation client calls it.
    HRESULT Initialize(IDispatch* handler, const std::string& url, VARIANT& result)
    {
        // DISPPARAMS lists arguments last first: arguments[1] is the protocol, the first
        // parameter, and arguments[0] is the URL.
        VARIANT arguments[2];
        arguments[1].vt = VT_BSTR;
        arguments[1].bstrVal = BstrFromUtf8("http");
        arguments[0].vt = VT_BSTR;
        arguments[0].bstrVal = BstrFromUtf8(url);
        DISPPARAMS params {arguments, nullptr, 2, 0};
        const HRESULT hr = handler->Invoke(1, IID_IUnknown, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        // Both BSTRs are freed whether or not Invoke succeeded.
        VariantClear(&arguments[0]);
        VariantClear(&arguments[1]);
        return hr;
    }
    int16_t Taken(IDispatch* handler, const std::string& url)
    {
        VARIANT result;
        EXPECT_EQ(Initialize(handler, url, result), S_OK);
        EXPECT_EQ(result.vt, VT_I2);
        return result.iVal;
    }
    TServerLibrary library;
};
}

TEST_F(NethelmHostTest, InitializePassesUrlsThroughTheCaptureRules)
{
    IDispatch* handler = Create();
    ASSERT_TRUE(handler);
    // Non-ASCII text arrives as UTF-8, not squeezed through a narrow code page.
    const std::string url = "http://h/\xC3\xBC\xE2\x82\xAC b.zip";
    // 1 means taken: the URL reaches the program after a "--" argument, byte for byte.
    EXPECT_EQ(Taken(handler, url), 1);
    EXPECT_EQ(WaitForRecordedArgv(RecordFile()),
              (std::vector<std::string> {Local("program/corvane"), "--", url}));
    // No mask matches .html, so the handler returns 0 and starts nothing.
    EXPECT_EQ(Taken(handler, "http://h/page.html"), 0);

    // With this option off, even a matching zip URL is left to the browser.
    SettingsStore::WriteBool("Options", "IntegrateWithNetscape", false);
    EXPECT_EQ(Taken(handler, "http://h/a.zip"), 0);
    handler->Release();
}

// A copy of the handler in a folder without Webgrip.so (a copy: a link would lead
// back to the build's folder).
TEST_F(NethelmHostTest, WithoutWebgripBesideTheHandlerNothingIsTaken)
{
    ASSERT_TRUE(QDir().mkpath(Path("lonely")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(NethelmLibrary), Path("lonely/Nethelm.so")));
    // The CLSID now names the copy, so Create loads the handler from the lonely folder.
    Register(Local("lonely/Nethelm.so"));
    IDispatch* handler = Create();
    ASSERT_TRUE(handler);
    // Without its helper library beside it, the handler is still created but declines the URL.
    EXPECT_EQ(Taken(handler, "http://h/a.zip"), 0);
    handler->Release();
}

TEST_F(NethelmHostTest, AProgramPathLongerThan1024BytesIsStartedWhole)
{
    QString folder = Path("program");
    // Each pass adds 201 characters, a slash and a 200-character component, until the path reaches
    // 1100. A 60-character start, for example, needs six passes and ends at 1266.
    while (folder.size() < 1100)
        folder += "/" + QString(200, 'd');
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(ArgvRecorderPath(), folder + "/corvane"));
    SettingsStore::WriteString("", "Path", (folder + "/corvane").toStdString());
    IDispatch* handler = Create();
    ASSERT_TRUE(handler);
    EXPECT_EQ(Taken(handler, "http://h/a.zip"), 1);
    // argv[0] must be the full path, not one cut at 1024 bytes.
    EXPECT_EQ(WaitForRecordedArgv(RecordFile()).front(), (folder + "/corvane").toStdString());
    handler->Release();
}

TEST_F(NethelmHostTest, DispatchRefusesWhatIsNotItsMembersOrArguments)
{
    IDispatch* handler = Create();
    ASSERT_TRUE(handler);
    DISPID ids[2] = {0, 0};
    const char16_t* initialize[] = {u"initialize"};
    // Name lookup ignores case: "initialize" still maps to DISPID 1.
    EXPECT_EQ(handler->GetIDsOfNames(IID_IUnknown, initialize, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    const char16_t* open[] = {u"Open"};
    EXPECT_EQ(handler->GetIDsOfNames(IID_IUnknown, open, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    const char16_t* other[] = {u"Navigate"};
    EXPECT_EQ(handler->GetIDsOfNames(IID_IUnknown, other, 1, 0, ids), DISP_E_UNKNOWNNAME);
    // An unknown name is refused and its id is set to -1.
    EXPECT_EQ(ids[0], -1);

    VARIANT arguments[3];
    // 9 is a sentinel, so the test can see that Invoke wrote the index of the bad argument.
    uint32_t argumentError = 9;
    auto invoke = [&](DISPID member, uint32_t count) {
        DISPPARAMS params {arguments, nullptr, count, 0};
        return handler->Invoke(member, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argumentError);
    };
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = BstrFromUtf8("http://h/a.zip");
    // Initialize takes exactly two arguments; one or three are refused before any type is looked
    // at.
    EXPECT_EQ(invoke(1, 1), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(1, 3), DISP_E_BADPARAMCOUNT);
    arguments[1].vt = VT_I4; // the protocol as a number
    EXPECT_EQ(invoke(1, 2), DISP_E_TYPEMISMATCH);
    // Index 1 in reverse order is the first parameter, the protocol given as a number.
    EXPECT_EQ(argumentError, 1u);
    EXPECT_EQ(invoke(2, 1), S_OK) << "Open does nothing";
    EXPECT_EQ(invoke(3, 1), DISP_E_MEMBERNOTFOUND);
    VariantClear(&arguments[0]);
    // Neither the refused calls nor Open started the program.
    EXPECT_FALSE(QFile::exists(RecordFile()));

    // A non-null start value proves that QueryInterface clears the out pointer when it fails.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(IID_IObjectWithSite, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // While this handler is alive the library refuses to unload; TearDown expects S_OK only after
    // the Release below.
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    handler->Release();
}
