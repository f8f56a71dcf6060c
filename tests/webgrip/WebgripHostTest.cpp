/*
 * Loads Webgrip.so the way a browser host does: it registers itself, is found again through the
 * registry by its CLSID, and is sited on a fake browser whose events it receives through one
 * connection sink. The library's key-state source is swapped for HeldKeys, so each case picks
 * which modifiers count as held. The program the helper starts is the argv recorder, so each
 * navigation reports whether the browser was told to cancel and what argv the program got.
 * TearDown then checks the reference counts: the library must be unloadable and the browser left
 * holding only its own reference.
 */
#include "platform/com/ComServer.h"
#include "platform/com/ServerLibrary.h"
#include "platform/registry/Registry.h"
#include "records/core/SettingsStore.h"
#include "tests/support/ArgvRecorder.h"
#include "tests/support/ComBrowserHost.h"
#include "tests/support/IsolatedHome.h"

#include <QFile>
#include <filesystem>

namespace {
constexpr CLSID WebgripClsid = GuidLiteral("{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}");
const std::string WebgripLibrary = CORVANE_BIN_DIR "/Webgrip.so";
const std::string HelperKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}";

// Modifier bits the library reads through HeldKeys instead of the keyboard, bit 0 Ctrl and bit 1
// Alt; SetUp resets them to none.
int heldKeys = 0;
int HeldKeys()
{
    return heldKeys;
}

// Loads Webgrip.so as a browser does: registered, then found through the hive.
class WebgripHostTest : public IsolatedHomeTest {
protected:
    void SetUp() override
    {
        IsolatedHomeTest::SetUp();
        heldKeys = 0;
        // Only zip and exe links are taken, which decides the cases below; SETUP.EXE shows the
        // match ignores case.
        ASSERT_TRUE(SettingsStore::WriteString("Options", "Extensions", "zip exe"));
        ASSERT_TRUE(library.Load(WebgripLibrary)) << library.Error();
        // Registration writes the entries that LoadRegistered then follows to the library.
        ASSERT_EQ(library.Entry<DllRegisterServerFunction>("DllRegisterServer")(), S_OK);
        ASSERT_TRUE(library.LoadRegistered(WebgripClsid)) << library.Error();
        // The key source is set once the registered library is loaded and before any navigation
        // reads it.
        library.Entry<void (*)(int (*)())>("WebgripSetKeyStateSource")(&HeldKeys);
    }
    void TearDown() override
    {
        // The helper is released before the checks, since a live helper keeps CanUnloadNow at
        // S_FALSE.
        if (helper)
            helper->Release();
        EXPECT_EQ(library.CanUnloadNow(), S_OK) << "every object of the library is gone";
        EXPECT_EQ(browser.References(), 1u) << "the helper let go of the browser";
        IsolatedHomeTest::TearDown();
    }
    void Site()
    {
        ASSERT_EQ(library.CreateInstance(WebgripClsid, IID_IObjectWithSite, reinterpret_cast<void**>(&helper)), S_OK);
        // Siting must connect exactly one event sink to the browser.
        ASSERT_EQ(helper->SetSite(static_cast<IWebBrowser2*>(&browser)), S_OK);
        ASSERT_EQ(browser.Sinks(), 1u);
    }
    // Whether following url was cancelled, and what the program was started with.
    std::pair<VARIANT_BOOL, std::vector<std::string>> Navigate(const std::string& url)
    {
        QFile::remove(RecordFile());
        const TFakeBrowser::TNavigation navigation = browser.BeforeNavigate2(url);
        EXPECT_EQ(navigation.Result, S_OK);
        // A program started although the browser keeps the link would show up soon.
        return {navigation.Cancel, WaitForRecordedArgv(RecordFile(), navigation.Cancel ? 5000 : 200)};
    }
    TServerLibrary library;
    TFakeBrowser browser;
    IObjectWithSite* helper = nullptr;
};

struct TNavigationCase {
    const char* Setting; // Options boolean switched off for the case, or null
    int Keys;            // bit 0 Ctrl, bit 1 Alt
    const char* Url;
    bool Cancelled;
};
}

TEST_F(WebgripHostTest, RegistrationNamesTheLibraryAndUnregistrationRemovesIt)
{
    // The InprocServer32 default value must be the canonical path of the library, with links
    // resolved.
    const auto path = TRegistry(HKEY_CLASSES_ROOT)
                          .ReadValueAt("CLSID\\{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}\\InprocServer32", "");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->AsString(), std::filesystem::canonical(WebgripLibrary).string());
    EXPECT_EQ(TRegistry(HKEY_CLASSES_ROOT)
                  .ReadValueAt("CLSID\\{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}\\InprocServer32", "ThreadingModel")
                  ->AsString(),
              "Apartment");
    EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(HelperKey));

    // Unregistering goes through the same function type as registering.
    EXPECT_EQ(library.Entry<DllRegisterServerFunction>("DllUnregisterServer")(), S_OK);
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(HelperKey));
    // After unregistering, no server path is found for the CLSID.
    EXPECT_EQ(InprocServerPath(WebgripClsid), "");
}

TEST_F(WebgripHostTest, NavigationsTheRulesTakeAreHandedOverAndCancelled)
{
    Site();
    // A capitalised .EXE still matches the exe extension, so the link is cancelled and handed to
    // the program.
    const auto [cancel, argv] = Navigate("http://h/files/SETUP.EXE");
    EXPECT_EQ(cancel, VARIANT_TRUE);
    EXPECT_EQ(argv, (std::vector<std::string> {ArgvRecorderPath().toStdString(), "--", "http://h/files/SETUP.EXE"}));

    // A page or an extensionless link stays with the browser, Ctrl+Alt takes even a page, Alt
    // alone leaves a zip, and either Options switch turned off leaves a zip with the browser, even
    // under Ctrl+Alt.
    const TNavigationCase cases[] = {
        {nullptr, 0, "http://h/page.html", false},
        {nullptr, 0, "http://h/noextension", false},
        {nullptr, 1 | 2, "http://h/page.html", true},  // Ctrl+Alt forces
        {nullptr, 2, "http://h/a.zip", false},         // Alt alone lets the browser have it
        {"IntegrateWithInternetExplorer", 0, "http://h/a.zip", false},
        {"EnableBrowserIntegration", 1 | 2, "http://h/a.zip", false},
    };
    for (const TNavigationCase& c : cases) {
        // The switch is turned off only for its case and turned back on after it, so later cases
        // run with it on.
        if (c.Setting)
            SettingsStore::WriteBool("Options", c.Setting, false);
        heldKeys = c.Keys;
        const auto [caseCancel, caseArgv] = Navigate(c.Url);
        EXPECT_EQ(caseCancel == VARIANT_TRUE, c.Cancelled) << c.Url << " keys " << c.Keys;
        // The program is started exactly when the browser is told to cancel, so no link is both
        // kept and handed over.
        EXPECT_EQ(!caseArgv.empty(), c.Cancelled) << c.Url;
        if (c.Setting)
            SettingsStore::WriteBool("Options", c.Setting, true);
    }
    // Quit disconnects the helper's sink.
    browser.Quit();
    EXPECT_EQ(browser.Sinks(), 0u);
}

TEST_F(WebgripHostTest, ALinkThatCouldNotBeHandedOverStaysWithTheBrowser)
{
    Site();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Corvane", false));
    // With the Path value deleted there is no program to start, so the link must stay with the
    // browser.
    ASSERT_TRUE(reg.DeleteValue("Path"));
    EXPECT_EQ(Navigate("http://h/a.zip").first, VARIANT_FALSE) << "no program path: the link is not lost";
    // A path that points at nothing must also leave the link with the browser.
    SettingsStore::WriteString("", "Path", Local("missing/corvane"));
    EXPECT_EQ(Navigate("http://h/a.zip").first, VARIANT_FALSE);
    // Unsiting with null disconnects the sink without a Quit.
    ASSERT_EQ(helper->SetSite(nullptr), S_OK);
    EXPECT_EQ(browser.Sinks(), 0u);
}

TEST_F(WebgripHostTest, InvokeRefusesWrongArgumentsAndUnknownMembers)
{
    Site();
    IDispatch* events = nullptr;
    ASSERT_EQ(helper->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events)), S_OK);
    // A value no check expects, so the index of the rejected argument can only come from Invoke.
    uint32_t argumentError = 99;
    auto invoke = [&](DISPID member, std::vector<VARIANT>& arguments) {
        // DISPPARAMS holds arguments in reverse, so seven[5] is the second argument and seven[0]
        // the last.
        DISPPARAMS params {arguments.data(), nullptr, uint32_t(arguments.size()), 0};
        return events->Invoke(member, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argumentError);
    };
    std::vector<VARIANT> three(3);
    // Three arguments, or no DISPPARAMS at all, fail the count check for member 250.
    EXPECT_EQ(invoke(250, three), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(events->Invoke(250, IID_IUnknown, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);

    VARIANT_BOOL cancel = VARIANT_FALSE;
    std::vector<VARIANT> seven(7);
    seven[5].vt = VT_I4; // a number where the URL belongs
    seven[0].vt = VT_BOOL | VT_BYREF;
    seven[0].pboolVal = &cancel;
    // The rejected argument's index is reported in argumentError.
    EXPECT_EQ(invoke(250, seven), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argumentError, 5u);
    seven[5].vt = VT_BSTR;
    seven[5].bstrVal = BstrFromUtf8("http://h/a.zip");
    seven[0].vt = VT_BOOL; // the cancel flag not by reference
    seven[0].boolVal = 0;
    // The cancel flag must be by reference so the helper can write it back; index 0 is reported.
    EXPECT_EQ(invoke(250, seven), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argumentError, 0u);
    // Only the BSTR owns memory among the seven variants.
    VariantClear(&seven[5]);
    // No rejected call may start the program.
    EXPECT_FALSE(QFile::exists(RecordFile()));

    std::vector<VARIANT> none;
    // Member 104 succeeds with no arguments, while 261 and an unknown id are not found.
    EXPECT_EQ(invoke(104, none), S_OK) << "a browser event that needs nothing";
    EXPECT_EQ(invoke(261, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invoke(9999, none), DISP_E_MEMBERNOTFOUND);
    uint32_t count = 7;
    EXPECT_EQ(events->GetTypeInfoCount(&count), E_NOTIMPL);
    // The count is cleared to zero even though the call reports E_NOTIMPL.
    EXPECT_EQ(count, 0u);
    events->Release();
    browser.Quit();
}

TEST_F(WebgripHostTest, ReferencesBalanceWhateverTheHostLetsGoFirst)
{
    Site();
    // A non-null start value shows that a failed QueryInterface clears the out-pointer.
    void* unknown = reinterpret_cast<void*>(1);
    EXPECT_EQ(helper->QueryInterface(IID_IClassFactory, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(helper->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // S_FALSE while the helper is still referenced.
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);

    // The host drops its own reference first: the connection keeps the helper alive,
    // and the helper is freed only after its OnQuit has finished disconnecting.
    helper->Release();
    // Cleared so TearDown does not release the helper a second time.
    helper = nullptr;
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    // Quit runs the disconnect that drops the last reference; TearDown then expects the library
    // unloadable.
    browser.Quit();
    EXPECT_EQ(browser.Sinks(), 0u);
}

TEST_F(WebgripHostTest, ExportsHandOverForOtherRoutes)
{
    using TCatch = int32_t (*)(const char*);
    using TSend = bool (*)(const char*);
    const auto catchUrl = library.Entry<TCatch>("CatchURLExport");
    const auto sendUrl = library.Entry<TSend>("SendURLToCorvane");
    ASSERT_TRUE(catchUrl && sendUrl);
    // CatchURLExport returns 1 when it takes a zip link and starts the program, 0 for a page or a
    // null URL.
    EXPECT_EQ(catchUrl("http://h/a.zip"), 1);
    EXPECT_EQ(WaitForRecordedArgv(RecordFile()).back(), "http://h/a.zip");
    EXPECT_EQ(catchUrl("http://h/a.html"), 0);
    EXPECT_EQ(catchUrl(nullptr), 0);

    // With this switch off CatchURLExport no longer takes the zip link, while SendURLToCorvane
    // below still hands over.
    SettingsStore::WriteBool("Options", "IntegrateWithNetscape", false);
    QFile::remove(RecordFile());
    EXPECT_EQ(catchUrl("http://h/a.zip"), 0);
    SettingsStore::WriteBool("Options", "EnableBrowserIntegration", false);
    EXPECT_TRUE(sendUrl("http://h/page.html")) << "sending is unconditional";
    EXPECT_EQ(WaitForRecordedArgv(RecordFile()).back(), "http://h/page.html");
}
